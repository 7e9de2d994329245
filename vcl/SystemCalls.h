// The system calls the layer makes where a failure matters, in one replaceable
// table: a test that needs a failure the system can't give on demand (a send
// failing after exactly 8192 bytes, a read error, too little memory) puts its
// own call in place of the real one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <sys/types.h>

namespace vcl {

struct SystemCalls {
    // send on a connected socket, never raising SIGPIPE; -1 with errno on failure.
    std::function<ssize_t(int fd, const void* data, std::size_t size)> send;
    // accept on a listening socket, the new socket non-blocking and close-on-exec.
    std::function<int(int listeningFd)> accept;
    // read from a file.
    std::function<ssize_t(int fd, void* buffer, std::size_t size)> read;
    // Bytes of memory this process can still take without the system killing it.
    std::function<std::uint64_t()> memoryAvailable;
};

// The table the layer calls through.
SystemCalls& systemCalls();
// The real calls, to restore the table or to wrap them.
SystemCalls realSystemCalls();

// What the real memoryAvailable reads: the smallest of the system's available
// memory, the room left under this process's memory control groups, and the
// room left under its address-space limit.
std::uint64_t availableMemory();

} // namespace vcl
