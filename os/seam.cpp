#include "os/seam.h"

#include "os/memory.h"

#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

namespace os {

SystemCalls realSystemCalls()
{
    SystemCalls calls;
    calls.send = ::send;
    calls.read = ::read;
    calls.copyFile = [](int toFd, int fromFd, std::size_t size) { return ::sendfile(toFd, fromFd, nullptr, size); };
    calls.accept = [](int listeningFd, int flags) { return ::accept4(listeningFd, nullptr, nullptr, flags); };
    calls.memoryAvailable = availableMemory;
    calls.monotonicNow = std::chrono::steady_clock::now;
    return calls;
}

SystemCalls& systemCalls()
{
    static SystemCalls calls = realSystemCalls();
    return calls;
}

} // namespace os
