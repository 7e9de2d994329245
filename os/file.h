// Files as both layers read them: regular files only, opened without ever
// blocking, read with interruptions retried, locked without waiting; and what
// a name stands for. Like every call of os/, a call that can fail returns a
// Result: what it found out, or the Error of the call that failed.
#pragma once

#include "os/error.h"
#include "os/fd.h"

#include <cstddef>
#include <cstdint>

namespace os {

// What a name turned out to be.
enum class FileKind { Unknown, Regular, Directory, Fifo, Device, Socket, SymbolicLink, Other };

struct OpenedFile {
    Fd fd;                             // valid only for a regular file, open for reading
    FileKind kind = FileKind::Unknown; // what the name is
    std::uint64_t size = 0;            // the regular file's size when it was opened
};

// Opens name for reading, on a regular file only. A FIFO would block the open
// until a writer came and a device could stream without end, so the open never
// waits (O_NONBLOCK|O_NOCTTY), then looks at what it got: anything but a regular
// file is closed again and told by its kind, and the call still succeeds. The
// Error of "open" or "fstat" when the system refused; a socket or a device
// without its driver can't even be opened (ENXIO, ENODEV). The descriptor kept
// reads as an ordinary, blocking one, and is close-on-exec.
Result<OpenedFile> openRegularFile(const char* name);

// Reads up to size bytes (through systemCalls().read, so a test can make it fail):
// 0 at the end of the file. A signal never cuts it off.
Result<std::size_t> readFile(int fd, void* buffer, std::size_t size);

// Reads up to size bytes from offset on, leaving the file's position where it
// is (pread(2), through systemCalls().readAt, so a test can make it fail): 0 at
// or past the end of the file. A signal never cuts it off.
Result<std::size_t> readFileAt(int fd, void* buffer, std::size_t size, std::uint64_t offset);

// What a name or an open file is, as stat(2) tells it.
struct FileStatus {
    FileKind kind = FileKind::Unknown;
    std::uint64_t size = 0;
};

// Of what the name leads to, links followed ("stat").
Result<FileStatus> statusOfPath(const char* name);
// Of the name itself: a link is described as a link, even one that leads nowhere ("lstat").
Result<FileStatus> statusOfLink(const char* name);
// Of an open file, as it is now (it may have grown or shrunk since it was opened: "fstat").
Result<FileStatus> statusOfOpenFile(int fd);

enum class FileLock { Shared, Exclusive };

// Takes an advisory whole-file lock (flock) without waiting for it. It lasts
// until the descriptor's last copy is closed. EWOULDBLOCK when another open
// file holds a lock that conflicts, or the file system's refusal (ENOLCK,
// EOPNOTSUPP, ...) when it can't lock: nothing is held then.
Result<void> lockFile(int fd, FileLock kind);

} // namespace os
