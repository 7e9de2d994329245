/*
 * Fills the table with the real system calls and holds the one copy the process shares. Calls
 * whose signature fits are stored directly; lambdas convert or fix the arguments of the others.
 * The table is handed out by reference, so a replaced entry serves every later call made through
 * it.
 */
#include "os/seam.h"

#include "os/memory.h"

#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

namespace os {

SystemCalls realSystemCalls()
{
    SystemCalls calls;
    calls.send = ::send;
    calls.read = ::read;
    calls.readAt = [](int fd, void* buffer, std::size_t size, std::uint64_t offset) {
        return ::pread(fd, buffer, size, off_t(offset));
    };
    calls.populate = [](void* start, std::size_t size) { return ::madvise(start, size, MADV_POPULATE_READ); };
    calls.copyFile = [](int toFd, int fromFd, std::size_t size) { return ::sendfile(toFd, fromFd, nullptr, size); };
    calls.accept = [](int listeningFd, int flags) { return ::accept4(listeningFd, nullptr, nullptr, flags); };
    calls.memoryAvailable = availableMemory;
    calls.monotonicNow = std::chrono::steady_clock::now;
    calls.sync = ::fsync;
    calls.renameNoReplace = [](const char* from, const char* to) {
        return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
    };
    calls.connect = [](int fd, const void* address, std::size_t size) {
        return ::connect(fd, static_cast<const sockaddr*>(address), socklen_t(size));
    };
    calls.coresAllowed = [] {
        cpu_set_t cores;
        CPU_ZERO(&cores);
        // The -1 leaves errno as the call set it, for os::coresAllowed to turn into an Error.
        if (::sched_getaffinity(0, sizeof cores, &cores) != 0)
            return -1;
        return CPU_COUNT(&cores);
    };
    return calls;
}

SystemCalls& systemCalls()
{
    // Built once, on first use, even if several threads arrive together.
    static SystemCalls calls = realSystemCalls();
    return calls;
}

} // namespace os
