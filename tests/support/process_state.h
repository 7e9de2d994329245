// What this process holds, as a soak watches it for leaks: its open
// descriptors, its resident memory, and the rule that tells a leak from a plateau.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

namespace testsupport {

// Descriptors this process has open, each with what it refers to (the one
// that reads the list left out).
std::map<int, std::string> openDescriptors();

// Resident memory of this process, in bytes (VmRSS).
std::uint64_t residentBytes();

// Resident memory may climb for a while in a long run (the allocator's pools,
// the libraries' caches) and then stay: a plateau. A leak goes on climbing. So
// a soak holds the second half of its run to the first: the least resident
// memory seen in its last quarter may exceed the least seen in the quarter
// before its midpoint by SecondHalfSlack only. The least of many looks, as a
// transient peak (a large transfer's buffers, say) never lowers it.
//
// A leak of 256 bytes a transfer goes past the slack in the second half of
// 10,000 transfers; one of a 4 KiB piece buffer in that of 1,000.
class ResidentWatch {
public:
    static constexpr std::uint64_t SecondHalfSlack = 1u << 20;

    explicit ResidentWatch(std::uint64_t transfers) : m_transfers(transfers) {}

    // Resident memory once transfer (counted from 0) has ended.
    void look(std::uint64_t transfer, std::uint64_t resident);

    // Whether the run is long enough for the rule: each quarter after the first ten transfers.
    bool applies() const { return m_transfers >= 40; }
    ::testing::AssertionResult secondHalfHeldToTheFirst() const;

    std::uint64_t leastBeforeMidpoint() const { return m_beforeMidpoint; }
    std::uint64_t leastInLastQuarter() const { return m_lastQuarter; }
    std::uint64_t most() const { return m_most; }

private:
    std::uint64_t m_transfers;
    std::uint64_t m_beforeMidpoint = UINT64_MAX;
    std::uint64_t m_lastQuarter = UINT64_MAX;
    std::uint64_t m_most = 0;
};

} // namespace testsupport
