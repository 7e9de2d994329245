/*
 * Measures how much memory the process may still take, and creates, fills, maps and unmaps memory
 * for a copy. The probe takes the smallest of three readings, and one that can't be had drops out.
 * A copy can be built by createMemoryFile, copyFileToFile until it returns 0, then mapFileReadOnly
 * and, if wanted, populateMapping. Nothing here remembers a mapping, so the caller must keep its
 * start and size for unmapMemory.
 */
#include "os/memory.h"

#include "os/file.h"
#include "os/seam.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <unistd.h>
#include <vector>

namespace os {

namespace {

// The largest value, so that std::min passes over a reading that failed or a limit that isn't set.
constexpr std::uint64_t Unknown = std::numeric_limits<std::uint64_t>::max();

// A "Name:   1234 kB" line of a /proc file, in bytes.
std::uint64_t procKilobytes(const char* file, const std::string& name)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // The colon is part of the comparison, so a longer name that starts the same doesn't
        // match. "MemAvailable:   2048 kB" gives 2048 * 1024 = 2,097,152.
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
    // Climbs one group at a time: "/a/b" reads /sys/fs/cgroup/a/b, then /sys/fs/cgroup/a, then
    // /sys/fs/cgroup itself, where it stops. A group without a limit reads as Unknown and leaves
    // room as it was.
    for (;;) {
        std::string folder = "/sys/fs/cgroup" + (path == "/" ? std::string() : path);
        std::uint64_t limit = numberIn(folder + "/memory.max");
        std::uint64_t used = numberIn(folder + "/memory.current");
        // Usage can stand above a limit that was lowered. The test keeps the unsigned difference
        // from wrapping to a huge room: 100 allowed and 120 used leave 0.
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

std::uint64_t roundedToPages(std::uint64_t size)
{
    static const std::uint64_t page = std::uint64_t(::sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, 5000 becomes (5000 + 4095) / 4096 = 2 pages, 8192 bytes; 4096 stays
    // 4096 and 0 stays 0.
    return (size + page - 1) / page * page;
}

// What sendfile(2) can't copy (a file system that gives it no pages to
// splice, such as some FUSE and network ones), read(2) and write(2) can: one
// piece through a buffer, the same bytes, only slower.
Result<std::size_t> copyThroughBuffer(int toFd, int fromFd, std::size_t size)
{
    constexpr std::size_t Piece = std::size_t(256) << 10;
    // At most 256 KiB moves per call, so a larger size comes back as a short count and the caller
    // asks again.
    std::vector<char> buffer(std::min(size, Piece));
    const Result<std::size_t> got = readFile(fromFd, buffer.data(), buffer.size());
    if (!got || *got == 0)
        return got;
    // Reading has already moved fromFd's position on, so the whole piece must be written before
    // its count is returned; a short write goes on from where it stopped.
    for (std::size_t written = 0; written < *got;) {
        const ssize_t put = ::write(toFd, buffer.data() + written, *got - written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return lastError("write");
        // A write that takes nothing and reports no error would keep this loop turning for good,
        // so it becomes EIO.
        if (put == 0)
            return Error{"write", EIO};
        written += std::size_t(put);
    }
    return got;
}

} // namespace

std::uint64_t availableMemory()
{
    return std::min({procKilobytes("/proc/meminfo", "MemAvailable"), controlGroupRoom(), addressSpaceRoom()});
}

std::uint64_t copyStorageFootprint(std::uint64_t size)
{
    return roundedToPages(size);
}

Result<Fd> createMemoryFile(const char* name)
{
    Fd file(::memfd_create(name, MFD_CLOEXEC));
    if (!file)
        return lastError("memfd_create");
    return file;
}

std::uint64_t fileSizeLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return Unknown;
    return limit.rlim_cur;
}

Result<std::uint8_t*> mapAnonymousMemory(std::uint64_t size)
{
    // Checked before the narrowing to size_t, which on a 32-bit system would cut a large size down
    // and map too little.
    if (size == 0 || size > std::uint64_t(SIZE_MAX))
        return Error{"mmap", size ? ENOMEM : EINVAL};
    void* area = ::mmap(nullptr, std::size_t(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return lastError("mmap");
    return static_cast<std::uint8_t*>(area);
}

Result<std::size_t> copyFileToFile(int toFd, int fromFd, std::size_t size)
{
    for (;;) {
        const ssize_t copied = systemCalls().copyFile(toFd, fromFd, size);
        if (copied >= 0)
            return std::size_t(copied);
        // Nothing records that sendfile was refused, so the fallback is chosen anew at each call.
        // Both ways move the two file positions on, so a caller's loop needn't know which one ran.
        if (errno == EINVAL || errno == ENOSYS)
            return copyThroughBuffer(toFd, fromFd, size);
        if (errno != EINTR)
            return lastError("sendfile");
    }
}

Result<const std::uint8_t*> mapFileReadOnly(int fd, std::uint64_t size)
{
    if (size == 0 || size > std::uint64_t(SIZE_MAX))
        return Error{"mmap", size ? ENOMEM : EINVAL};
    void* area = ::mmap(nullptr, std::size_t(size), PROT_READ, MAP_SHARED, fd, 0);
    if (area == MAP_FAILED)
        return lastError("mmap");
    return static_cast<const std::uint8_t*>(area);
}

Result<void> populateMapping(const std::uint8_t* start, std::size_t size)
{
    for (;;) {
        if (systemCalls().populate(const_cast<std::uint8_t*>(start), size) == 0)
            return {};
        if (errno != EINTR)
            return lastError("madvise MADV_POPULATE_READ");
    }
}

void unmapMemory(const std::uint8_t* start, std::uint64_t size)
{
    if (start)
        ::munmap(const_cast<std::uint8_t*>(start), std::size_t(size));
}

} // namespace os
