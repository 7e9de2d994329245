// TCP calls as both layers need them: IPv4 only, close-on-exec, no SIGPIPE,
// EINTR retried. Each returns -1 with errno set on failure, like the system calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace os {

// A new IPv4 stream socket; nonBlocking sets O_NONBLOCK from the start.
int openTcpSocket(bool nonBlocking = false);

// Binds fd to port on every local IPv4 address, with SO_REUSEADDR so that the
// next transfer can listen at once after the last one closed. Never SO_REUSEPORT:
// two programs must not listen on one port together.
int bindAnyIPv4(int fd, std::uint16_t port);

// accept4 with SOCK_CLOEXEC (plus flags), retrying EINTR and the transient
// network errors accept(2) says to treat like EAGAIN (through systemCalls()).
int acceptConnection(int listenFd, int flags = 0);

// send with MSG_NOSIGNAL, retrying EINTR (through systemCalls()).
ssize_t sendNoSignal(int fd, const void* data, std::size_t size, int flags = 0);

// Waits without a time limit until fd reports one of events (or an error or
// hang-up); returns the poll revents, or -1.
int waitUntil(int fd, short events);

// Ends fd's sending side (shutdown SHUT_WR): the peer reads every byte already
// accepted, then the end of the stream. The socket stays open.
int shutdownSending(int fd);

// Reads and drops, without waiting, what the peer has sent, up to most bytes.
// True when the peer has ended or broken the connection.
bool discardReceived(int fd, std::size_t most);

// Bytes fd accepted that the peer has not acknowledged yet (SIOCOUTQ), or -1.
long unacknowledgedBytes(int fd);

// For a connection whose sending side has ended: drops what the peer sent (up
// to 1 MiB at a look), and tells whether closing it can no longer cost the peer
// a byte: every byte and the end of the stream are acknowledged, or the peer has
// ended or broken the connection. A socket closed with unread bytes answers the
// peer with a reset and drops what it still had to deliver.
bool closingLosesNothing(int fd);

// True when the peer has shut down or reset its side, found without reading.
bool peerHasGone(int fd);

// The local port fd is bound to, or -1.
int localPort(int fd);

// A new IPv4 socket of type (SOCK_STREAM, SOCK_DGRAM), close-on-exec and
// non-blocking from the start.
int openNonBlockingSocket(int type);

// acceptConnection whose new connection never waits either.
int acceptNonBlocking(int listenFd);

// Binds fd to port on one local IPv4 address, given dotted (EINVAL when it is
// not one), or on every one when dottedAddress is null; with SO_REUSEADDR as
// bindAnyIPv4.
int bindIPv4(int fd, const char* dottedAddress, std::uint16_t port);

int listenOn(int fd, int backlog);

// Fills address (of *length bytes at most) with the peer's address and sets
// *length to its size.
int peerAddress(int fd, void* address, int* length);

// sendNoSignal that never waits for room: EWOULDBLOCK when there is none.
ssize_t sendWithoutWaiting(int fd, const void* data, std::size_t size, int flags = 0);

// waitUntil for reading, or for writing.
int waitUntilReadable(int fd);
int waitUntilWritable(int fd);

} // namespace os
