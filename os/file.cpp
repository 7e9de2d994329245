/*
 * Opens, reads, describes and locks files by name or descriptor. The status calls share
 * statusFrom, which turns a stat result into a FileStatus with the help of kindOf; openRegularFile
 * uses kindOf too. Reads go through the replaceable table of systemCalls(), while opening, stat
 * and locking call the system directly.
 */
#include "os/file.h"

#include "os/seam.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace os {

namespace {

FileKind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return FileKind::Regular;
    if (S_ISDIR(mode))
        return FileKind::Directory;
    if (S_ISFIFO(mode))
        return FileKind::Fifo;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return FileKind::Device;
    if (S_ISSOCK(mode))
        return FileKind::Socket;
    return FileKind::Other;
}

int statusFrom(int result, const struct stat& status, FileStatus& described)
{
    // Cleared before the result is looked at, so a failed call leaves Unknown and size 0, not
    // values from an earlier use.
    described = {};
    if (result != 0)
        return -1;
    described.kind = kindOf(status.st_mode);
    described.size = std::uint64_t(status.st_size);
    return 0;
}

} // namespace

int openRegularFile(const char* name, OpenedFile& opened)
{
    // Assigning an empty OpenedFile also closes a descriptor that the caller's object still held.
    opened = {};
    Fd fd(::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        // The stat below may overwrite errno, so the open's own error is saved and put back.
        const int refused = errno;
        struct stat status{};
        if ((refused == ENXIO || refused == ENODEV) && ::stat(name, &status) == 0)
            opened.kind = kindOf(status.st_mode);
        errno = refused;
        return -1;
    }
    struct stat status{};
    if (::fstat(fd.get(), &status) != 0)
        return -1; // Fd's close keeps errno
    opened.kind = kindOf(status.st_mode);
    // Here fd's destructor closes what was opened and opened.fd stays invalid, so a result of 0
    // alone doesn't mean there is something to read.
    if (opened.kind != FileKind::Regular)
        return 0;
    // A regular file never waits; reads go back to the ordinary kind.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    opened.size = std::uint64_t(status.st_size);
    opened.fd = std::move(fd);
    return 0;
}

ssize_t readFile(int fd, void* buffer, std::size_t size)
{
    for (;;) {
        ssize_t got = systemCalls().read(fd, buffer, size);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

ssize_t readFileAt(int fd, void* buffer, std::size_t size, std::uint64_t offset)
{
    for (;;) {
        ssize_t got = systemCalls().readAt(fd, buffer, size, offset);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

int statusOfPath(const char* name, FileStatus& described)
{
    struct stat status{};
    return statusFrom(::stat(name, &status), status, described);
}

int statusOfLink(const char* name, FileStatus& described)
{
    struct stat status{};
    return statusFrom(::lstat(name, &status), status, described);
}

int statusOfOpenFile(int fd, FileStatus& described)
{
    struct stat status{};
    return statusFrom(::fstat(fd, &status), status, described);
}

bool isFolder(const char* name)
{
    FileStatus status;
    return statusOfPath(name, status) == 0 && status.kind == FileKind::Directory;
}

int lockFile(int fd, FileLock kind)
{
    // With LOCK_NB a conflict fails at once with EWOULDBLOCK, which ends the loop below.
    const int operation = (kind == FileLock::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    int locked;
    do
        locked = ::flock(fd, operation);
    while (locked != 0 && errno == EINTR);
    return locked;
}

} // namespace os
