#include "os/net.h"

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace os {

int openTcpSocket(bool nonBlocking)
{
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
}

int bindAnyIPv4(int fd, std::uint16_t port)
{
    int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

static bool isTransientAcceptError(int error)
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
    case ENETUNREACH:
        return true;
    default:
        return false;
    }
}

int acceptConnection(int listenFd, int flags)
{
    for (;;) {
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | flags);
        if (fd >= 0 || !isTransientAcceptError(errno))
            return fd;
    }
}

ssize_t sendNoSignal(int fd, const void* data, std::size_t size, int flags)
{
    for (;;) {
        ssize_t sent = ::send(fd, data, size, flags | MSG_NOSIGNAL);
        if (sent >= 0 || errno != EINTR)
            return sent;
    }
}

int waitUntil(int fd, short events)
{
    pollfd entry{fd, events, 0};
    for (;;) {
        int ready = ::poll(&entry, 1, -1);
        if (ready > 0)
            return entry.revents;
        if (ready < 0 && errno != EINTR)
            return -1;
    }
}

bool peerHasGone(int fd)
{
    pollfd entry{fd, POLLRDHUP, 0};
    for (;;) {
        int ready = ::poll(&entry, 1, 0);
        if (ready >= 0)
            return ready > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR));
        if (errno != EINTR)
            return false;
    }
}

int localPort(int fd)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) < 0)
        return -1;
    return ntohs(address.sin_port);
}

} // namespace os
