// The system calls a test may make fail, in one replaceable table. The system
// can't be told to fail a send after exactly 8192 bytes, a read with EIO, an
// accept with EMFILE or the start of the sockets; a test puts its own call in
// place of the real one here, and both framework layers see it, since they make
// these calls only through os/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <sys/types.h>

namespace os {

struct SystemCalls {
    // send, never raising SIGPIPE, EINTR retried; flags as for send(2).
    std::function<ssize_t(int fd, const void* data, std::size_t size, int flags)> send;
    // read(2) itself: os::readFile, which every read goes through, retries EINTR
    // around it, so a test's replacement may report EINTR too.
    std::function<ssize_t(int fd, void* buffer, std::size_t size)> read;
    // accept4 with SOCK_CLOEXEC plus flags, EINTR and the transient network
    // errors of accept(2) retried.
    std::function<int(int listeningFd, int flags)> accept;
    // Bytes of memory this process can still take without the system killing it.
    std::function<std::uint64_t()> memoryAvailable;
    // The start of the sockets: nothing to do on Linux, so it always succeeds.
    std::function<bool()> startSockets;
};

// The table every call above goes through.
SystemCalls& systemCalls();
// The real calls, to restore the table or to wrap one of them.
SystemCalls realSystemCalls();

} // namespace os
