#include "os/memory.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>

namespace os {

namespace {

constexpr std::uint64_t Unknown = std::numeric_limits<std::uint64_t>::max();

// A "Name:   1234 kB" line of a /proc file, in bytes.
std::uint64_t procKilobytes(const char* file, const std::string& name)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, name.size() + 1, name + ":") == 0) {
            std::istringstream fields(line.substr(name.size() + 1));
            std::uint64_t kilobytes = 0;
            if (fields >> kilobytes)
                return kilobytes * 1024;
        }
    }
    return Unknown;
}

std::uint64_t numberIn(const std::string& file)
{
    std::ifstream in(file);
    std::uint64_t value = 0;
    if (in >> value)
        return value;
    return Unknown; // missing, or "max"
}

// The room left under every memory limit of the control groups (v2) this
// process is in, from its own group up to the root: the group's limit kills the
// process as surely as a full machine does.
std::uint64_t controlGroupRoom()
{
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    std::string path;
    while (std::getline(in, line))
        if (line.compare(0, 3, "0::") == 0)
            path = line.substr(3);
    if (path.empty())
        return Unknown;
    std::uint64_t room = Unknown;
    for (;;) {
        std::string folder = "/sys/fs/cgroup" + (path == "/" ? std::string() : path);
        std::uint64_t limit = numberIn(folder + "/memory.max");
        std::uint64_t used = numberIn(folder + "/memory.current");
        if (limit != Unknown && used != Unknown)
            room = std::min(room, limit > used ? limit - used : 0);
        if (path == "/" || path.empty())
            break;
        auto slash = path.rfind('/');
        path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
    return room;
}

std::uint64_t addressSpaceRoom()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return Unknown;
    std::uint64_t used = procKilobytes("/proc/self/status", "VmSize");
    if (used == Unknown)
        return Unknown;
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

} // namespace

std::uint64_t availableMemory()
{
    return std::min({procKilobytes("/proc/meminfo", "MemAvailable"), controlGroupRoom(), addressSpaceRoom()});
}

std::uint8_t* mapCopyStorage(std::uint64_t size)
{
    if (size == 0)
        return nullptr;
    if (size > std::uint64_t(SIZE_MAX)) {
        errno = ENOMEM;
        return nullptr;
    }
    void* area = ::mmap(nullptr, std::size_t(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return nullptr;
    auto* storage = static_cast<std::uint8_t*>(area);
    // Faulting the whole range in at once loads a file faster than a fault per
    // page as the read fills it. Best effort: a kernel without it says EINVAL,
    // and any other refusal leaves the read to fault the pages in as it goes.
    ::madvise(storage, std::size_t(size), MADV_POPULATE_WRITE);
    return storage;
}

void unmapCopyStorage(std::uint8_t* storage, std::uint64_t size)
{
    if (storage)
        ::munmap(storage, std::size_t(size));
}

} // namespace os
