/*
 * Does the IPv4 socket work for both ends of a connection. A listening end goes through
 * openSocket, bindIPv4, listenOn and acceptConnection; a connecting end through resolveIPv4,
 * openSocket and startConnecting, then, if that is still in progress, a wait for writability and
 * connectionOutcome. Ports and IPv4Address values are in host byte order for callers and are
 * converted where a sockaddr_in is filled or read; peerAddress hands over the raw address instead.
 */
#include "os/net.h"

#include "os/seam.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace os {

// openSocket passes its type straight to socket(), so these constants must equal the system's;
// where they differ, the build stops.
static_assert(StreamSocket == SOCK_STREAM && DatagramSocket == SOCK_DGRAM);

// Errors accept(2) says to treat like EAGAIN: a connection that went away
// before it was taken, or a network problem that belongs to that connection.
static bool isTransientAcceptError(int error)
{
    // EAGAIN isn't among these: on a non-blocking listener it means the queue is empty and must
    // end acceptConnection's loop. Nor is EMFILE, which would fail again at once and spin.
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
    // A null address means all interfaces. inet_pton answers 0 for text that isn't an address and
    // leaves errno alone, so that Error is made by hand.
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
    // On Linux an accepted socket doesn't inherit the listener's non-blocking mode, so it has to
    // be asked for here.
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
    // Without MSG_NOSIGNAL, sending on a connection the peer has closed could raise SIGPIPE and by
    // default kill the process; with it the call fails with EPIPE. MSG_DONTWAIT affects this call
    // alone, so a full buffer gives EAGAIN even on a blocking socket.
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
        // poll also reports POLLERR, POLLHUP and POLLNVAL unasked, so the answer may hold none of
        // the requested events and the caller must test it.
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
    // The limit keeps a peer that goes on sending from holding the caller here. It is tested
    // between reads, so most = 5000 may discard 4096 + 4096 = 8192 bytes. The answer is true once
    // the peer has finished sending, and false when nothing waits now or the limit was reached.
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
        // A peer that merely shut down its sending side counts as gone too, since that alone
        // raises POLLRDHUP.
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

Result<std::uint16_t> localPort(int fd)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return lastError("getsockname");
    return std::uint16_t(ntohs(address.sin_port));
}

const char* describe(ResolverRefusal refusal)
{
    return ::gai_strerror(refusal.status);
}

Result<Resolved> resolveIPv4(const std::string& host, std::uint16_t port)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo would list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); status != 0) {
        // EAI_SYSTEM is the status that leaves its reason in errno. Other refusals, such as an
        // unknown host, come back as a successful Result with no addresses and the resolver's
        // status, which describe turns into text.
        if (status == EAI_SYSTEM)
            return lastError("getaddrinfo");
        return Resolved{{}, ResolverRefusal{status}};
    }
    Resolved resolved;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        resolved.addresses.push_back({ntohl(address->sin_addr.s_addr), ntohs(address->sin_port)});
    }
    ::freeaddrinfo(found);
    return resolved;
}

Result<Connecting> startConnecting(int fd, IPv4Address to)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(to.host);
    address.sin_port = htons(to.port);
    if (systemCalls().connect(fd, &address, sizeof address) == 0)
        return Connecting::Connected;
    // Interrupted, the connection goes on being made as if the socket did not wait.
    if (errno == EINPROGRESS || errno == EINTR)
        return Connecting::InProgress;
    return lastError("connect");
}

Result<void> connectionOutcome(int fd)
{
    int error = 0;
    socklen_t size = sizeof error;
    // Reading SO_ERROR clears it, so a failure is told once. It also reads 0 while the connection
    // is still being made, so the caller must first wait until the socket is writable.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        return lastError("getsockopt SO_ERROR");
    if (error != 0)
        return Error{"connect", error};
    return {};
}

Result<std::size_t> receiveSome(int fd, void* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, size, 0);
        if (got >= 0)
            return std::size_t(got);
        if (errno != EINTR)
            return lastError("recv");
    }
}

Result<int> waitForAny(pollfd* entries, std::size_t count,
                       std::optional<std::chrono::steady_clock::time_point> deadline)
{
    using namespace std::chrono;
    for (;;) {
        int timeout = -1;
        if (deadline) {
            // Worked out again after a signal, so interruptions don't lengthen the wait. Rounding
            // up turns 0.4 ms left into 1, where 0 would make poll return early; a deadline
            // already past gives 0, one look without waiting.
            const auto left = ceil<milliseconds>(*deadline - steady_clock::now()).count();
            timeout = int(std::clamp<long long>(left, 0, 1 << 30));
        }
        const int ready = ::poll(entries, nfds_t(count), timeout);
        if (ready >= 0)
            return ready;
        if (errno != EINTR)
            return lastError("poll");
    }
}

Result<void> setReceiveBuffer(int fd, int bytes)
{
    return resultOf(::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes), "setsockopt SO_RCVBUF");
}

Result<void> resetOnClose(int fd)
{
    // Lingering for 0 seconds makes the later close drop unsent data and send a reset in place of
    // the ordinary end, so the peer sees an error and not a normal finish.
    const linger abort{1, 0};
    return resultOf(::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort), "setsockopt SO_LINGER");
}

} // namespace os
