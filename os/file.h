// Files as both layers read them: regular files only, opened without ever
// blocking, read with interruptions retried, locked without waiting; and what
// a name stands for.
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
    int error = 0;                     // errno when the system refused the open or the look
    FileKind kind = FileKind::Unknown; // what the name is, as far as it could be told
    std::uint64_t size = 0;            // the regular file's size when it was opened
};

// Opens name for reading, on a regular file only. A FIFO would block the open
// until a writer came and a device could stream without end, so the open never
// waits (O_NONBLOCK|O_NOCTTY), then looks at what it got: anything but a regular
// file is closed again and reported by its kind, with error 0. A socket or a
// device without its driver can't even be opened: error is the open's (ENXIO,
// ENODEV) and kind still says what it is. The descriptor returned reads as an
// ordinary, blocking one, and is close-on-exec.
OpenedFile openRegularFile(const char* name);

// Reads up to size bytes (through systemCalls().read, so a test can make it fail):
// 0 at the end of the file, -1 with errno on failure. A signal never cuts it off.
ssize_t readFile(int fd, void* buffer, std::size_t size);

// What a name or an open file is, as stat(2) tells it.
struct FileStatus {
    int error = 0; // errno when it could not be told
    FileKind kind = FileKind::Unknown;
    std::uint64_t size = 0;
};

// Of what the name leads to, links followed.
FileStatus statusOfPath(const char* name);
// Of the name itself: a link is described as a link, even one that leads nowhere.
FileStatus statusOfLink(const char* name);
// Of an open file, as it is now (it may have grown or shrunk since it was opened).
FileStatus statusOfOpenFile(int fd);
// True when name leads to a folder.
bool isFolder(const char* name);

enum class FileLock { Shared, Exclusive };
enum class LockOutcome {
    Locked,
    HeldElsewhere, // another open file holds a lock that conflicts
    NotLocked,     // the file system can't lock (ENOLCK, EOPNOTSUPP, ...): nothing is held
};

// Takes an advisory whole-file lock (flock) without waiting for it. It lasts
// until the descriptor's last copy is closed.
LockOutcome lockFile(int fd, FileLock kind);

} // namespace os
