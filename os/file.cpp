#include "os/file.h"

#include "os/seam.h"

#include <cerrno>
#include <fcntl.h>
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

} // namespace

OpenedFile openRegularFile(const char* name)
{
    OpenedFile opened;
    Fd fd(::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        opened.error = errno;
        struct stat status {};
        if ((opened.error == ENXIO || opened.error == ENODEV) && ::stat(name, &status) == 0)
            opened.kind = kindOf(status.st_mode);
        return opened;
    }
    struct stat status {};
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

} // namespace os
