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

std::uint64_t roundedToHugePages(std::uint64_t size)
{
    return (size + HugePageSize - 1) / HugePageSize * HugePageSize;
}

} // namespace

std::uint64_t availableMemory()
{
    return std::min({procKilobytes("/proc/meminfo", "MemAvailable"), controlGroupRoom(), addressSpaceRoom()});
}

std::uint64_t copyStorageFootprint(std::uint64_t size)
{
    return size ? roundedToHugePages(size) + HugePageSize : 0;
}

std::uint8_t* mapCopyStorage(std::uint64_t size)
{
    if (size == 0)
        return nullptr;
    const std::uint64_t kept = roundedToHugePages(size);
    const std::uint64_t mapped = kept + HugePageSize;
    if (mapped < size || mapped > std::uint64_t(SIZE_MAX)) {
        errno = ENOMEM;
        return nullptr;
    }
    // Never MAP_POPULATE: it would fault the range in ordinary pages before the
    // advice below could ask for huge ones.
    void* area = ::mmap(nullptr, std::size_t(mapped), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return nullptr;
    // The system aligns a large anonymous mapping only to an ordinary page: slide
    // the start onto the next huge-page boundary and give back both ends now.
    const auto start = reinterpret_cast<std::uintptr_t>(area);
    const std::uintptr_t aligned = (start + HugePageSize - 1) / HugePageSize * HugePageSize;
    const std::uintptr_t end = start + std::uintptr_t(mapped);
    if (aligned > start)
        ::munmap(area, aligned - start);
    if (end > aligned + kept)
        ::munmap(reinterpret_cast<void*>(aligned + kept), end - (aligned + kept));
    auto* storage = reinterpret_cast<std::uint8_t*>(aligned);
    // Best effort: with huge pages off, or a kernel without the advice, the copy
    // lives in ordinary pages and works all the same.
    ::madvise(storage, std::size_t(kept), MADV_HUGEPAGE);
    return storage;
}

void unmapCopyStorage(std::uint8_t* storage, std::uint64_t size)
{
    if (storage)
        ::munmap(storage, std::size_t(roundedToHugePages(size)));
}

} // namespace os
