#include "os/net.h"

#include "os/seam.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace os {

static_assert(StreamSocket == SOCK_STREAM && DatagramSocket == SOCK_DGRAM);

// Errors accept(2) says to treat like EAGAIN: a connection that went away
// before it was taken, or a network problem that belongs to that connection.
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
    case ENETUNREACH: return true;
    default: return false;
    }
}

Result<Fd> openSocket(int type, SocketMode mode)
{
    Fd socket(::socket(AF_INET, type | SOCK_CLOEXEC | (mode == SocketMode::nonBlocking ? SOCK_NONBLOCK : 0), 0));
    if (!socket)
        return lastError("socket");
    return socket;
}

// Address reuse lets the next transfer listen at once after the last one
// closed; never SO_REUSEPORT, so that two programs can't share the port.
static Result<void> bindReusing(int fd, const sockaddr_in& address)
{
    int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        return lastError("setsockopt SO_REUSEADDR");
    return resultOf(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), "bind");
}

Result<void> bindIPv4(int fd, std::uint16_t port, const char* dottedAddress)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (!dottedAddress)
        address.sin_addr.s_addr = htonl(INADDR_ANY);
    else if (::inet_pton(AF_INET, dottedAddress, &address.sin_addr) != 1)
        return Error{"inet_pton", EINVAL};
    return bindReusing(fd, address);
}

Result<void> listenOn(int fd, int backlog)
{
    return resultOf(::listen(fd, backlog), "listen");
}

Result<Fd> acceptConnection(int listenFd, SocketMode mode)
{
    const int flags = SOCK_CLOEXEC | (mode == SocketMode::nonBlocking ? SOCK_NONBLOCK : 0);
    for (;;) {
        const int fd = systemCalls().accept(listenFd, flags);
        if (fd >= 0)
            return Fd(fd);
        if (!isTransientAcceptError(errno))
            return lastError("accept4");
    }
}

Result<std::size_t> sendNoSignal(int fd, const void* data, std::size_t size, SocketMode mode, int flags)
{
    flags |= MSG_NOSIGNAL | (mode == SocketMode::nonBlocking ? MSG_DONTWAIT : 0);
    for (;;) {
        const ssize_t sent = systemCalls().send(fd, data, size, flags);
        if (sent >= 0)
            return std::size_t(sent);
        if (errno != EINTR)
            return lastError("send");
    }
}

Result<short> waitUntil(int fd, short events)
{
    pollfd entry{fd, events, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, -1);
        if (ready > 0)
            return entry.revents;
        if (ready < 0 && errno != EINTR)
            return lastError("poll");
    }
}

Result<void> shutdownSending(int fd)
{
    return resultOf(::shutdown(fd, SHUT_WR), "shutdown");
}

Result<bool> discardReceived(int fd, std::size_t most)
{
    char scratch[4096];
    std::size_t discarded = 0;
    while (discarded < most) {
        const ssize_t got = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (got > 0)
            discarded += std::size_t(got);
        else if (got == 0)
            return true;
        else if (errno == EAGAIN || errno == EWOULDBLOCK)
            break;
        else if (errno != EINTR)
            return lastError("recv");
    }
    return false;
}

Result<std::size_t> unacknowledgedBytes(int fd)
{
    int unacknowledged = 0;
    if (::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0)
        return lastError("ioctl SIOCOUTQ");
    return std::size_t(unacknowledged);
}

Result<bool> peerHasGone(int fd)
{
    pollfd entry{fd, POLLRDHUP, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, 0);
        if (ready >= 0)
            return ready > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR));
        if (errno != EINTR)
            return lastError("poll");
    }
}

Result<void> peerAddress(int fd, void* address, int* length)
{
    socklen_t size = socklen_t(*length);
    if (::getpeername(fd, static_cast<sockaddr*>(address), &size) != 0)
        return lastError("getpeername");
    *length = int(size);
    return {};
}

} // namespace os
