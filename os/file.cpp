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

FileStatus statusFrom(int result, const struct stat& status)
{
    FileStatus described;
    if (result != 0) {
        described.error = errno;
        return described;
    }
    described.kind = kindOf(status.st_mode);
    described.size = std::uint64_t(status.st_size);
    return described;
}

} // namespace

OpenedFile openRegularFile(const char* name)
{
    OpenedFile opened;
    Fd fd(::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        opened.error = errno;
        struct stat status{};
        if ((opened.error == ENXIO || opened.error == ENODEV) && ::stat(name, &status) == 0)
            opened.kind = kindOf(status.st_mode);
        return opened;
    }
    struct stat status{};
    if (::fstat(fd.get(), &status) != 0) {
        opened.error = errno;
        return opened;
    }
    opened.kind = kindOf(status.st_mode);
    if (opened.kind != FileKind::Regular)
        return opened;
    // A regular file never waits; reads go back to the ordinary kind.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    opened.size = std::uint64_t(status.st_size);
    opened.fd = std::move(fd);
    return opened;
}

ssize_t readFile(int fd, void* buffer, std::size_t size)
{
    for (;;) {
        ssize_t got = systemCalls().read(fd, buffer, size);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

FileStatus statusOfPath(const char* name)
{
    struct stat status{};
    return statusFrom(::stat(name, &status), status);
}

FileStatus statusOfLink(const char* name)
{
    struct stat status{};
    return statusFrom(::lstat(name, &status), status);
}

FileStatus statusOfOpenFile(int fd)
{
    struct stat status{};
    return statusFrom(::fstat(fd, &status), status);
}

bool isFolder(const char* name)
{
    return statusOfPath(name).kind == FileKind::Directory;
}

LockOutcome lockFile(int fd, FileLock kind)
{
    const int operation = (kind == FileLock::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    int locked;
    do
        locked = ::flock(fd, operation);
    while (locked != 0 && errno == EINTR);
    if (locked == 0)
        return LockOutcome::Locked;
    return errno == EWOULDBLOCK ? LockOutcome::HeldElsewhere : LockOutcome::NotLocked;
}

} // namespace os
