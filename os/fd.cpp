#include "os/fd.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace os {

Fd& Fd::operator=(Fd&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

int Fd::release()
{
    int fd = m_fd;
    m_fd = -1;
    return fd;
}

void Fd::reset(int fd)
{
    if (m_fd >= 0) {
        int saved = errno;
        // Linux closes the descriptor even when close() reports EINTR: never retry.
        ::close(m_fd);
        errno = saved;
    }
    m_fd = fd;
}

Result<Pipe> openPipe()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return lastError("pipe2");
    return Pipe{Fd(ends[0]), Fd(ends[1])};
}

} // namespace os
