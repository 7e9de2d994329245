/*
 * Prepares the process and asks the system about it, each function standing alone and sharing no
 * state. Most failures come back as an Error naming the call; the set-up ignores its own, and the
 * mask falls back from the status file to umask(2). The set-up changes the whole process, the idle
 * policy only the calling thread.
 */
#include "os/process.h"

#include "os/seam.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace os {

void prepareProcess()
{
    std::signal(SIGPIPE, SIG_IGN);
    // Going upwards matters: open gives the lowest free number, so a closed descriptor is normally
    // filled directly and dup2 covers any other result.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0)
            continue;
        int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

Result<std::string> executablePath()
{
    std::string path(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0)
            return lastError("readlink");
        // readlink cuts a long path without an error, so a full buffer may hold only part: 256
        // bytes out of 256 means another try with 512.
        if (std::size_t(length) < path.size()) {
            path.resize(std::size_t(length));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

namespace {

// The mask from the system's status of the process, where it has one: umask()
// can only read it by changing it, and a file another thread creates meanwhile
// would get mode 0666.
std::optional<unsigned> umaskFromStatus()
{
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (!status)
        return std::nullopt;
    std::optional<unsigned> mask;
    char line[256];
    while (!mask && std::fgets(line, sizeof line, status)) {
        unsigned int value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1)
            mask = value & 0777;
    }
    std::fclose(status);
    return mask;
}

} // namespace

unsigned fileModeMask()
{
    if (std::optional<unsigned> mask = umaskFromStatus())
        return *mask;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

Result<int> coresAllowed()
{
    const int cores = systemCalls().coresAllowed();
    if (cores < 0)
        return lastError("sched_getaffinity");
    return cores;
}

Result<std::uint64_t> physicalMemory()
{
    struct sysinfo machine{};
    if (::sysinfo(&machine) != 0)
        return lastError("sysinfo");
    return std::uint64_t(machine.totalram) * machine.mem_unit;
}

Result<void> runThisThreadWhenIdle()
{
    sched_param none{};
    // The pthread call returns its error number instead of setting errno, so lastError would not
    // serve here.
    if (const int error = ::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &none); error != 0)
        return Error{"pthread_setschedparam SCHED_IDLE", error};
    return {};
}

} // namespace os
