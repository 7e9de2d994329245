// The TCP calls the layers and the receiver make: IPv4 only, close-on-exec, no SIGPIPE, EINTR
// retried. Sockets block unless asked not to, as the system's own do. Each
// returns a Result: what it gave, or the Error of the call that failed. The
// socket header stays out of this one: a layer's own header defines the
// framework's socket types and byte-order calls, which the system's would
// clash with.
#pragma once

#include "os/error.h"
#include "os/fd.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <poll.h>
#include <string>
#include <vector>

namespace os {

// Whether a socket's calls wait: a non-blocking one fails with EWOULDBLOCK
// where a blocking one would wait.
enum class SocketMode { blocking, nonBlocking };

// socket(2)'s type numbers, which the frameworks' socket types share.
inline constexpr int StreamSocket = 1;
inline constexpr int DatagramSocket = 2;

// A new IPv4 socket of type (StreamSocket, DatagramSocket), in mode from the start.
Result<Fd> openSocket(int type = StreamSocket, SocketMode mode = SocketMode::blocking);

// Binds fd to port on one local IPv4 address, given dotted (EINVAL when it is
// not one), or on every one when dottedAddress is null. With SO_REUSEADDR, so
// that the next transfer can listen at once after the last one closed; never
// SO_REUSEPORT: two programs must not listen on one port together.
Result<void> bindIPv4(int fd, std::uint16_t port, const char* dottedAddress = nullptr);

Result<void> listenOn(int fd, int backlog);

// The next waiting connection, close-on-exec, in mode: systemCalls().accept,
// retried on EINTR and on the transient network errors accept(2) says to
// treat like EAGAIN (a connection that went away before it was taken).
Result<Fd> acceptConnection(int listenFd, SocketMode mode = SocketMode::blocking);

// systemCalls().send with MSG_NOSIGNAL, retried on EINTR: the bytes taken.
// nonBlocking makes this one call never wait (MSG_DONTWAIT) whatever the
// socket's own mode; flags are send(2)'s others (MSG_OOB...), passed on as they are.
Result<std::size_t> sendNoSignal(int fd, const void* data, std::size_t size, SocketMode mode = SocketMode::blocking,
                                 int flags = 0);

// Waits without a time limit until fd reports one of events (POLLIN, POLLOUT,
// POLLRDHUP...) or an error or hang-up: the poll revents.
Result<short> waitUntil(int fd, short events);

// Ends fd's sending side (shutdown SHUT_WR): the peer reads every byte already
// accepted, then the end of the stream. The socket stays open.
Result<void> shutdownSending(int fd);

// Reads and drops, without waiting, what the peer has sent, up to most bytes:
// true when the peer has ended the connection (its end of the stream came),
// false when nothing more is there for now. The Error of "recv" when the
// connection is broken (ECONNRESET...) or fd is no connection.
Result<bool> discardReceived(int fd, std::size_t most);

// Bytes fd accepted that the peer has not acknowledged yet (SIOCOUTQ).
Result<std::size_t> unacknowledgedBytes(int fd);

// True when the peer has shut down or reset its side, found without reading.
Result<bool> peerHasGone(int fd);

// Fills address (of *length bytes at most) with the peer's address and sets
// *length to its size.
Result<void> peerAddress(int fd, void* address, int* length);

// The local port fd is bound to ("getsockname").
Result<std::uint16_t> localPort(int fd);

// --- Connecting, as a receiver does -------------------------------------------

// An IPv4 address and port, in the host's byte order.
struct IPv4Address {
    std::uint32_t host = 0;
    std::uint16_t port = 0;
};

// 127.0.0.1.
inline constexpr std::uint32_t Loopback = 0x7f000001;

// The resolver's words for a refusal ("gai_strerror"), in the C library's language.
const char* describe(ResolverRefusal refusal);

struct Resolved {
    std::vector<IPv4Address> addresses; // none when refused
    std::optional<ResolverRefusal> refusal;
};

// host's IPv4 addresses with port, as getaddrinfo finds them (a dotted
// address, or a name through the system's name services). The Error of
// "getaddrinfo" only when a system call failed under it (EAI_SYSTEM).
Result<Resolved> resolveIPv4(const std::string& host, std::uint16_t port);

enum class Connecting { Connected, InProgress };

// Starts connecting fd to address (systemCalls().connect, so that a test can
// hold it back): Connected at once, or InProgress on a non-blocking socket
// (EINPROGRESS, or a signal that came while a blocking one waited), whose
// outcome connectionOutcome tells once fd is writable.
Result<Connecting> startConnecting(int fd, IPv4Address address);

// How the connecting of fd ended: the Error of "connect" it ended with (the
// socket's pending error, SO_ERROR), or of "getsockopt" when that can't be read.
Result<void> connectionOutcome(int fd);

// Reads up to size bytes of what the peer sent ("recv"), retried on EINTR:
// 0 at the end of the stream; EAGAIN on a non-blocking socket with nothing there.
Result<std::size_t> receiveSome(int fd, void* buffer, std::size_t size);

// Waits until one of count entries reports an event (poll(2): each entry's
// revents is set), until deadline (unset: without a limit), a signal meanwhile
// retried with the time left: how many entries are ready, 0 at the deadline.
// A negative descriptor is never ready, so that a pause can wait on the others.
Result<int> waitForAny(pollfd* entries, std::size_t count,
                       std::optional<std::chrono::steady_clock::time_point> deadline);

// The size the system gives fd's receive buffer (SO_RCVBUF), set before connecting.
Result<void> setReceiveBuffer(int fd, int bytes);

// Makes fd's close reset the connection (SO_LINGER of 0) instead of ending it.
Result<void> resetOnClose(int fd);

} // namespace os
