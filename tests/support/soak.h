// A soak test's run: how many transfers, from which seed, and an allocator
// that makes what stays resident depend on nothing but what the run holds.
#pragma once

#include <cstdint>

namespace testsupport {

struct SoakRun {
    std::uint64_t transfers; // FILEHAND_SOAK_TRANSFERS, 1,000 unless set
    std::uint64_t seed;      // FILEHAND_SOAK_SEED, a fresh one unless set
};

// Starts a soak run: reads its settings, says them on standard output in a
// line that tells how to repeat the run, records the seed with the test's
// result, and sets the allocator. Large blocks (file copies, received
// streams: 64 KiB and more) are mapped and given back on their own, whatever
// the sizes so far, else the allocator keeps freed ones resident for reuse,
// as many as the order of the random sizes makes; one arena serves every
// thread, else each receiver's thread may start one of its own.
SoakRun startSoak();

} // namespace testsupport
