// What this process holds, as a soak watches it for leaks: its open
// descriptors, its resident memory, and the rule that tells a leak from a plateau.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// Descriptors this process has open, each with what it refers to (the one
// that reads the list left out).
std::map<int, std::string> openDescriptors();

// The highest descriptor this process has open (2 at the least).
int highestOpenDescriptor();

// A size this process's /proc status gives in kilobytes (VmRSS, VmSize...), in
// bytes; 0 when it has no such field.
std::uint64_t statusBytes(const std::string& field);

// Resident memory of this process, in bytes (VmRSS).
std::uint64_t residentBytes();

// Resident memory may climb for a while in a long run (the allocator's pools,
// the libraries' caches) and then stay: a plateau. A leak goes on climbing. So
// a soak holds the second half of its run to the first: the median of the
// looks in its last quarter may exceed the median of those in the quarter
// before its midpoint by SecondHalfSlack only. Medians, as a transient peak (a
// large transfer's buffers) or dip (memory handed back) moves them little.
//
// A leak of 256 bytes a transfer goes past the slack in the second half of
// 10,000 transfers; one of a 4 KiB piece buffer in that of 1,000.
class ResidentWatch {
public:
    static constexpr std::uint64_t SecondHalfSlack = 1u << 20;

    // Room for every look is taken at once, so that the watch's own memory does not grow.
    explicit ResidentWatch(std::uint64_t transfers);

    // Resident memory once transfer (counted from 0) has ended.
    void look(std::uint64_t transfer, std::uint64_t resident);

    // Whether the run is long enough for the rule: each quarter after the first ten transfers.
    bool applies() const { return m_transfers >= 40; }
    ::testing::AssertionResult secondHalfHeldToTheFirst() const;

    std::uint64_t beforeMidpoint() const { return median(m_beforeMidpoint); }
    std::uint64_t inLastQuarter() const { return median(m_lastQuarter); }
    std::uint64_t most() const { return m_most; }

private:
    static std::uint64_t median(std::vector<std::uint64_t> looks);

    std::uint64_t m_transfers;
    std::vector<std::uint64_t> m_beforeMidpoint;
    std::vector<std::uint64_t> m_lastQuarter;
    std::uint64_t m_most = 0;
};

} // namespace testsupport
