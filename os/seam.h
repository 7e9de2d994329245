// The system calls a test may make fail, in one replaceable table. The system
// can't be told to fail a send after exactly 8192 bytes, a read with EIO, an
// accept with EMFILE, or to let a minute pass at once; a test puts its own
// call in place of the real one here, and both framework layers see it, since
// they make these calls only through os/.
//
// Each entry is the bare call, as the system makes it: what os/ adds around a
// call (MSG_NOSIGNAL, close-on-exec, the retries of EINTR and of accept's
// transient errors) lives once in the wrapper that calls the entry
// (os::sendNoSignal, os::acceptConnection, os::readFile, os::readFileAt,
// os::copyFileToFile, os::populateMapping, os::syncFile, os::renameNoReplace,
// os::startConnecting, os::coresAllowed), so that a replacement may report
// EINTR and be retried like the system.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <sys/types.h>

namespace os {

struct SystemCalls {
    // send(2); flags as the wrapper gives them (MSG_NOSIGNAL always).
    std::function<ssize_t(int fd, const void* data, std::size_t size, int flags)> send;
    // read(2).
    std::function<ssize_t(int fd, void* buffer, std::size_t size)> read;
    // pread(2).
    std::function<ssize_t(int fd, void* buffer, std::size_t size, std::uint64_t offset)> readAt;
    // madvise(2) with MADV_POPULATE_READ: maps the pages of a range of a file mapping.
    std::function<int(void* start, std::size_t size)> populate;
    // sendfile(2) from fromFd's own position (no offset given) to toFd's.
    std::function<ssize_t(int toFd, int fromFd, std::size_t size)> copyFile;
    // accept4(2) without the peer's address; flags as the wrapper gives them
    // (SOCK_CLOEXEC always).
    std::function<int(int listeningFd, int flags)> accept;
    // Bytes of memory this process can still take without the system killing
    // it, as the system reports it (available memory, control group, address space).
    std::function<std::uint64_t()> memoryAvailable;
    // The monotonic clock, clock_gettime(CLOCK_MONOTONIC): what a wait of
    // minutes is measured with, so that a test can let the minutes pass at once.
    std::function<std::chrono::steady_clock::time_point()> monotonicNow;
    // fsync(2): a disk that can't make a file durable.
    std::function<int(int fd)> sync;
    // renameat2(2) from and to the current folder with RENAME_NOREPLACE: a
    // file system that can't rename without replacing.
    std::function<int(const char* from, const char* to)> renameNoReplace;
    // connect(2) of a socket to an address of size bytes (a sockaddr): a
    // connect that comes back late.
    std::function<int(int fd, const void* address, std::size_t size)> connect;
    // The count of the cores sched_getaffinity(2) gives this process (pid 0),
    // or -1 with errno: a machine of one core, or of four.
    std::function<int()> coresAllowed;
};

// The table every call above goes through.
SystemCalls& systemCalls();
// The real calls, to restore the table or to wrap one of them.
SystemCalls realSystemCalls();

} // namespace os
