// Files as both layers read them: regular files only, opened without ever
// blocking, read with interruptions retried, locked without waiting; and what
// a name stands for. Like every call of os/, a call that can fail returns a
// Result: what it found out, or the Error of the call that failed.
#pragma once

#include "os/error.h"
#include "os/fd.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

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

// The descriptors of a program's standard output and standard error.
inline constexpr int StandardOutput = 1;
inline constexpr int StandardError = 2;

// --- Writing a file, as the receiver does --------------------------------------

struct TemporaryFile {
    Fd fd;            // open for reading and writing, close-on-exec
    std::string path; // the name it was made under
};

// Creates a file of its own from pattern, whose last six characters are
// "XXXXXX" ("mkostemp"): readable and writable by its owner alone until
// setMode says otherwise.
Result<TemporaryFile> createTemporaryFile(const std::string& pattern);

// One write(2) of up to size bytes: the bytes it took. A signal that cuts it
// short before it took any is EINTR, not retried, so that a caller held by a
// reader that stopped reading can heed what the signal asked.
Result<std::size_t> writeSome(int fd, const void* data, std::size_t size);

// The bytes this process may still take on the file system fd is on ("fstatvfs").
Result<std::uint64_t> freeSpace(int fd);

// Sets the open file's permission bits ("fchmod").
Result<void> setMode(int fd, unsigned mode);

// Makes what was written to fd durable, a file's data or a folder's entries
// (through systemCalls().sync, so that a test can make a disk fail: "fsync").
Result<void> syncFile(int fd);

// Gives from the name to, replacing whatever to named ("rename").
Result<void> renameFile(const char* from, const char* to);

// Gives from the name to only if nothing has it (renameat2 with
// RENAME_NOREPLACE, through systemCalls().renameNoReplace): EEXIST when
// something has, EINVAL or ENOSYS where the file system can't rename that way.
Result<void> renameNoReplace(const char* from, const char* to);

// A second name to for the file named from ("link"): EEXIST when something has it.
Result<void> linkFile(const char* from, const char* to);

// Removes the name path ("unlink").
Result<void> removeFile(const char* path);

// Opens a folder for reading, to sync its entries ("open" with O_DIRECTORY).
Result<Fd> openFolder(const char* path);

// The longest name a file of folder may have, in bytes ("pathconf"
// _PC_NAME_MAX); nothing when its file system sets no limit.
Result<std::optional<std::size_t>> nameLengthLimit(const char* folder);

// Whether this process may make and remove names in folder ("access", W_OK|X_OK).
Result<void> mayCreateIn(const char* folder);

// Whether fd is a terminal ("isatty"): false for anything else.
Result<bool> isTerminal(int fd);

} // namespace os
