// The TCP calls both layers make: IPv4 only, close-on-exec, no SIGPIPE, EINTR
// retried. Sockets block unless asked not to, as the system's own do. Each
// returns -1 with errno set on failure, like the system calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace os {

// Whether a socket's calls wait: a non-blocking one fails with EWOULDBLOCK
// where a blocking one would wait.
enum class SocketMode { blocking, nonBlocking };

// A new IPv4 socket of type (SOCK_STREAM, SOCK_DGRAM), in mode from the start.
int openSocket(int type = SOCK_STREAM, SocketMode mode = SocketMode::blocking);

// Binds fd to port on one local IPv4 address, given dotted (EINVAL when it is
// not one), or on every one when dottedAddress is null. With SO_REUSEADDR, so
// that the next transfer can listen at once after the last one closed; never
// SO_REUSEPORT: two programs must not listen on one port together.
int bindIPv4(int fd, std::uint16_t port, const char* dottedAddress = nullptr);

int listenOn(int fd, int backlog);

// The next waiting connection, in mode: accept4, retrying EINTR and the
// transient network errors accept(2) says to treat like EAGAIN (through
// systemCalls()).
int acceptConnection(int listenFd, SocketMode mode = SocketMode::blocking);

// send with MSG_NOSIGNAL, retrying EINTR (through systemCalls()); flags as for
// send(2), so MSG_DONTWAIT makes one call never wait.
ssize_t sendNoSignal(int fd, const void* data, std::size_t size, int flags = 0);

// Waits without a time limit until fd reports one of events (POLLIN, POLLOUT,
// POLLRDHUP...) or an error or hang-up; returns the poll revents, or -1.
int waitUntil(int fd, short events);

// Ends fd's sending side (shutdown SHUT_WR): the peer reads every byte already
// accepted, then the end of the stream. The socket stays open.
int shutdownSending(int fd);

// Reads and drops, without waiting, what the peer has sent, up to most bytes.
// True when the peer has ended or broken the connection.
bool discardReceived(int fd, std::size_t most);

// Bytes fd accepted that the peer has not acknowledged yet (SIOCOUTQ), or -1.
long unacknowledgedBytes(int fd);

// True when the peer has shut down or reset its side, found without reading.
bool peerHasGone(int fd);

// The local port fd is bound to, or -1.
int localPort(int fd);

// Fills address (of *length bytes at most) with the peer's address and sets
// *length to its size.
int peerAddress(int fd, void* address, int* length);

} // namespace os
