// Preloaded into the receiver (LD_PRELOAD) by its tests: a connect that is
// slow to come back. The connection is made at once, but connect() returns
// only once the file named by FILESTREAM_TEST_CONNECT_RELEASE exists (ten
// seconds at most), so that the sender can accept, send and reset before the
// receiver looks at its connection.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

extern "C" int connect(int fd, const sockaddr* address, socklen_t size)
{
    static auto realConnect = reinterpret_cast<int (*)(int, const sockaddr*, socklen_t)>(::dlsym(RTLD_NEXT, "connect"));
    int result = realConnect(fd, address, size);
    int error = errno;
    // Only the receiver's own connections: not a name service's local socket.
    const char* release =
        address && address->sa_family == AF_INET ? std::getenv("FILESTREAM_TEST_CONNECT_RELEASE") : nullptr;
    if (release)
        for (int i = 0; i < 1000 && ::access(release, F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    errno = error;
    return result;
}
