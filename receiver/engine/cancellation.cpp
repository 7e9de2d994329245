// The stop request behind a receive: a flag and a pipe that wakes the engine's poll.
#include "receiver/engine.h"

#include "os/fd.h"
#include "os/file.h"

#include <cerrno>

namespace receiver {

os::Result<std::unique_ptr<Cancellation>> Cancellation::create()
{
    os::Result<os::Pipe> pipe = os::openPipe();
    if (!pipe)
        return pipe.error();
    return std::unique_ptr<Cancellation>(new Cancellation(pipe->read.release(), pipe->write.release()));
}

Cancellation::~Cancellation()
{
    os::Fd(m_read).reset();
    os::Fd(m_write).reset();
}

void Cancellation::cancel() noexcept
{
    const int savedErrno = errno;
    m_cancelled.store(true);
    const char byte = 0;
    // Non-blocking: a full pipe already wakes the poll.
    (void)os::writeSome(m_write, &byte, 1);
    errno = savedErrno;
}

void Cancellation::reset()
{
    char bytes[64];
    for (;;) {
        const os::Result<std::size_t> got = os::readFile(m_read, bytes, sizeof bytes);
        if (!got || *got == 0)
            break;
    }
    m_cancelled.store(false);
}

} // namespace receiver
