// The stop request behind a receive: a flag and a pipe that wakes the engine's poll.
#include "engine.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace receiver {

Cancellation::Cancellation()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_read.reset(fds[0]);
    m_write.reset(fds[1]);
}

void Cancellation::cancel() noexcept
{
    int savedErrno = errno;
    m_cancelled.store(true);
    char byte = 0;
    // Non-blocking: a full pipe already wakes the poll.
    [[maybe_unused]] ssize_t ignored = ::write(m_write.get(), &byte, 1);
    errno = savedErrno;
}

void Cancellation::reset()
{
    char bytes[64];
    while (::read(m_read.get(), bytes, sizeof bytes) > 0) {
    }
    m_cancelled.store(false);
}

} // namespace receiver
