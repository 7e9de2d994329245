// Memory as the system gives it to this process.
#pragma once

#include "os/error.h"
#include "os/fd.h"

#include <cstddef>
#include <cstdint>

namespace os {

// What the real memory probe reads: the smallest of the system's available
// memory, the room left under this process's memory control groups, and the
// room left under its address-space limit. Layers ask through
// systemCalls().memoryAvailable, so that a test can say how much there is.
std::uint64_t availableMemory();

// The memory a copy of size bytes takes: its size rounded up to whole pages
// (0 for 0 bytes).
std::uint64_t copyStorageFootprint(std::uint64_t size);

// A file that lives in memory only (memfd_create(2)), close-on-exec, named name
// in /proc for whoever looks. Its pages belong to the kernel: filled by
// copyFileToFile they are written once, never zeroed first as fresh anonymous
// memory is, and they count as the process's shared memory (RssShmem, in
// VmRSS and VmHWM) once mapped and read.
Result<Fd> createMemoryFile(const char* name);

// The most this process may write into any file, one in memory included: its
// file size limit (RLIMIT_FSIZE, ulimit -f), UINT64_MAX when it has none. A
// write past it fails, and by default the system kills the writer for it
// (SIGXFSZ). It can't fail: the system always knows the limit.
std::uint64_t fileSizeLimit();

// size bytes of fresh memory of this process's own (anonymous, private),
// readable and writable, each page zeroed by the kernel as it is first
// touched; the Error of "mmap", EINVAL for 0 bytes. Given back by unmapMemory.
Result<std::uint8_t*> mapAnonymousMemory(std::uint64_t size);

// Copies up to size bytes from fromFd's position to toFd's, within the kernel
// (sendfile(2), through systemCalls().copyFile, so a test can make it fail),
// moving both positions on: the bytes copied, 0 at the end of fromFd's file.
// A signal never cuts it off.
Result<std::size_t> copyFileToFile(int toFd, int fromFd, std::size_t size);

// Maps the first size bytes of fd, read-only and shared. No page is mapped yet:
// mapping them all at once (MAP_POPULATE) cost more before the first byte than
// it saved while sending, measured from connect to end after a quiet spell
// (bench/README.md, "The copy's storage"); they are mapped as they are first
// read, or by populateMapping. The mapping keeps the file's memory alive after
// fd is closed, until unmapMemory. The Error of "mmap", EINVAL for 0 bytes,
// for which nothing is mapped.
Result<const std::uint8_t*> mapFileReadOnly(int fd, std::uint64_t size);

// Maps every page of [start, start + size) of mapFileReadOnly's mapping now, as
// reading them would, in one call (madvise(MADV_POPULATE_READ), Linux 5.14,
// through systemCalls().populate); start is page-aligned. EINVAL from an older
// kernel. A signal never cuts it off.
Result<void> populateMapping(const std::uint8_t* start, std::size_t size);

// Gives back what mapFileReadOnly(fd, size) or mapAnonymousMemory(size)
// mapped; nothing for nullptr.
void unmapMemory(const std::uint8_t* start, std::uint64_t size);

} // namespace os
