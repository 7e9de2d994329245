// Files as both layers read them: regular files only, opened without ever
// blocking, read with interruptions retried, locked without waiting; and what
// a name stands for. Like every call of os/, a call that fails returns -1 with
// errno set, as the system call it wraps does; what it finds out goes into the
// result the caller hands it.
#pragma once

#include "os/fd.h"

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace os {

// What a name turned out to be.
enum class FileKind { Unknown, Regular, Directory, Fifo, Device, Socket, Other };

struct OpenedFile {
    Fd fd;                             // valid only for a regular file, open for reading
    FileKind kind = FileKind::Unknown; // what the name is, as far as it could be told
    std::uint64_t size = 0;            // the regular file's size when it was opened
};

// Opens name for reading, on a regular file only. A FIFO would block the open
// until a writer came and a device could stream without end, so the open never
// waits (O_NONBLOCK|O_NOCTTY), then looks at what it got: anything but a regular
// file is closed again and reported by its kind, and the call still returns 0.
// -1 with errno when the system refused the open or the look; a socket or a
// device without its driver can't even be opened (ENXIO, ENODEV), and kind
// still says what it is. The descriptor kept reads as an ordinary, blocking
// one, and is close-on-exec.
int openRegularFile(const char* name, OpenedFile& opened);

// Reads up to size bytes (through systemCalls().read, so a test can make it fail):
// 0 at the end of the file, -1 with errno on failure. A signal never cuts it off.
ssize_t readFile(int fd, void* buffer, std::size_t size);

// Reads up to size bytes from offset on, leaving the file's position where it
// is (pread(2), through systemCalls().readAt, so a test can make it fail): 0 at
// or past the end of the file, -1 with errno on failure. A signal never cuts it off.
ssize_t readFileAt(int fd, void* buffer, std::size_t size, std::uint64_t offset);

// What a name or an open file is, as stat(2) tells it.
struct FileStatus {
    FileKind kind = FileKind::Unknown;
    std::uint64_t size = 0;
};

// Each fills status and returns 0, or returns -1 with errno, as stat(2) does.
// Of what the name leads to, links followed.
int statusOfPath(const char* name, FileStatus& status);
// Of the name itself: a link is described as a link, even one that leads nowhere.
int statusOfLink(const char* name, FileStatus& status);
// Of an open file, as it is now (it may have grown or shrunk since it was opened).
int statusOfOpenFile(int fd, FileStatus& status);
// True when name leads to a folder.
bool isFolder(const char* name);

enum class FileLock { Shared, Exclusive };

// Takes an advisory whole-file lock (flock) without waiting for it. It lasts
// until the descriptor's last copy is closed. -1 with errno EWOULDBLOCK when
// another open file holds a lock that conflicts, or with the file system's
// refusal (ENOLCK, EOPNOTSUPP, ...) when it can't lock: nothing is held then.
int lockFile(int fd, FileLock kind);

} // namespace os
