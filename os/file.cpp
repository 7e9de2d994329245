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
    if (S_ISLNK(mode))
        return FileKind::SymbolicLink;
    return FileKind::Other;
}

Result<FileStatus> statusFrom(int answer, const struct stat& status, const char* call)
{
    if (answer != 0)
        return lastError(call);
    return FileStatus{kindOf(status.st_mode), std::uint64_t(status.st_size)};
}

} // namespace

Result<OpenedFile> openRegularFile(const char* name)
{
    Fd fd(::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        return lastError("open");
    struct stat status{};
    if (::fstat(fd.get(), &status) != 0)
        return lastError("fstat"); // Fd's close keeps errno
    OpenedFile opened;
    opened.kind = kindOf(status.st_mode);
    if (opened.kind != FileKind::Regular)
        return opened;
    // A regular file never waits; reads go back to the ordinary kind.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    opened.size = std::uint64_t(status.st_size);
    opened.fd = std::move(fd);
    return opened;
}

Result<std::size_t> readFile(int fd, void* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t got = systemCalls().read(fd, buffer, size);
        if (got >= 0)
            return std::size_t(got);
        if (errno != EINTR)
            return lastError("read");
    }
}

Result<std::size_t> readFileAt(int fd, void* buffer, std::size_t size, std::uint64_t offset)
{
    for (;;) {
        const ssize_t got = systemCalls().readAt(fd, buffer, size, offset);
        if (got >= 0)
            return std::size_t(got);
        if (errno != EINTR)
            return lastError("pread");
    }
}

Result<FileStatus> statusOfPath(const char* name)
{
    struct stat status{};
    return statusFrom(::stat(name, &status), status, "stat");
}

Result<FileStatus> statusOfLink(const char* name)
{
    struct stat status{};
    return statusFrom(::lstat(name, &status), status, "lstat");
}

Result<FileStatus> statusOfOpenFile(int fd)
{
    struct stat status{};
    return statusFrom(::fstat(fd, &status), status, "fstat");
}

Result<void> lockFile(int fd, FileLock kind)
{
    const int operation = (kind == FileLock::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    for (;;) {
        if (::flock(fd, operation) == 0)
            return {};
        if (errno != EINTR)
            return lastError("flock");
    }
}

} // namespace os
