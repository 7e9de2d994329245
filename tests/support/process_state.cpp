/*
 * Reads the process's own state from /proc/self and judges a series of memory readings.
 * ResidentWatch takes no readings itself: the caller hands look() a figure after a transfer, and
 * secondHalfHeldToTheFirst() compares the medians of two windows of the run.
 */
#include "process_state.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <unistd.h>

namespace testsupport {

std::map<int, std::string> openDescriptors()
{
    std::map<int, std::string> open;
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return open;
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        const int fd = std::atoi(entry->d_name);
        // The listing's own descriptor is closed on return, so reporting it would show a
        // difference between two calls that isn't there.
        if (fd == own)
            continue;
        char target[4096];
        // readlinkat adds no terminating NUL, so the string is built from the returned length.
        const ssize_t length = ::readlinkat(own, entry->d_name, target, sizeof target - 1);
        open[fd] = length > 0 ? std::string(target, std::size_t(length)) : "?";
    }
    ::closedir(folder);
    return open;
}

int highestOpenDescriptor()
{
    int highest = 2;
    for (const auto& [fd, target] : openDescriptors())
        highest = std::max(highest, fd);
    return highest;
}

std::uint64_t statusBytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = field + ":";
    // The key must start the line, colon included, so that a field whose name merely begins the
    // same doesn't match.
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stoull(line.substr(key.size())) * 1024;
    return 0;
}

std::uint64_t residentBytes()
{
    return statusBytes("VmRSS");
}

ResidentWatch::ResidentWatch(std::uint64_t transfers) : m_transfers(transfers)
{
    // For 1,000 transfers this window takes 250 to 499 and the last one 750 to 999.
    m_beforeMidpoint.reserve(transfers / 2 - transfers / 4);
    m_lastQuarter.reserve(transfers / 4 + 1);
}

void ResidentWatch::look(std::uint64_t transfer, std::uint64_t resident)
{
    m_most = std::max(m_most, resident);
    if (transfer >= m_transfers / 4 && transfer < m_transfers / 2)
        m_beforeMidpoint.push_back(resident);
    // Stopping at the reserved capacity keeps push_back from reallocating, which would add to the
    // memory being measured.
    if (transfer >= m_transfers - m_transfers / 4 && m_lastQuarter.size() < m_lastQuarter.capacity())
        m_lastQuarter.push_back(resident);
}

// Takes a copy because nth_element reorders it. An even count gives the upper middle value: the
// third smallest of four.
std::uint64_t ResidentWatch::median(std::vector<std::uint64_t> looks)
{
    if (looks.empty())
        return 0;
    const auto middle = looks.begin() + std::ptrdiff_t(looks.size() / 2);
    std::nth_element(looks.begin(), middle, looks.end());
    return *middle;
}

::testing::AssertionResult ResidentWatch::secondHalfHeldToTheFirst() const
{
    const std::uint64_t before = beforeMidpoint(), last = inLastQuarter();
    if (last <= before + SecondHalfSlack)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "resident memory went on climbing: a median of " << before / 1024
                                         << " KiB in the quarter before the midpoint, " << last / 1024
                                         << " KiB in the last quarter (a plateau holds within "
                                         << SecondHalfSlack / 1024 << " KiB)";
}

} // namespace testsupport
