#include "os/seam.h"

#include "os/memory.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace os {

namespace {

ssize_t sendRetryingInterrupts(int fd, const void* data, std::size_t size, int flags)
{
    for (;;) {
        ssize_t sent = ::send(fd, data, size, flags | MSG_NOSIGNAL);
        if (sent >= 0 || errno != EINTR)
            return sent;
    }
}

// Errors accept(2) says to treat like EAGAIN: a connection that went away
// before it was taken, or a network problem that belongs to that connection.
bool isTransientAcceptError(int error)
{
    switch (error) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH: return true;
    default: return false;
    }
}

int acceptRetryingTransients(int listeningFd, int flags)
{
    for (;;) {
        int fd = ::accept4(listeningFd, nullptr, nullptr, SOCK_CLOEXEC | flags);
        if (fd >= 0 || !isTransientAcceptError(errno))
            return fd;
    }
}

} // namespace

SystemCalls realSystemCalls()
{
    SystemCalls calls;
    calls.send = sendRetryingInterrupts;
    calls.read = ::read;
    calls.accept = acceptRetryingTransients;
    calls.memoryAvailable = availableMemory;
    calls.startSockets = [] { return true; };
    return calls;
}

SystemCalls& systemCalls()
{
    static SystemCalls calls = realSystemCalls();
    return calls;
}

} // namespace os
