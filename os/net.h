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
