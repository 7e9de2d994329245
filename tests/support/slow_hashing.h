// Hashing that falls behind the stream: libcrypto's EVP_DigestUpdate, replaced
// by one that waits a while before it goes on to the real one. A test program
// that links this gets the replacement for its own receives; the module
// slow_hashing, preloaded into the command (LD_PRELOAD), gives it to the
// command, its wait taken from FILESTREAM_TEST_HASH_DELAY_MS. Whether the
// hashing runs on a thread of its own or in the receive loop, the stream then
// ends while data handed over for hashing still waits.
//
// Where the hashing runs depends on how many cores the process may use, so
// the same replacement also sets what sched_getaffinity reports (every test
// machine can then take both ways): 'cores' for a test program,
// FILESTREAM_TEST_CORES for the command; unset, the system's own answer.
#pragma once

#include <chrono>

namespace testsupport {

// For as long as it lives, every update of a hash waits 'delay' first.
class SlowHashing {
public:
    // cores > 0: the process appears to have the first 'cores' cores to run on.
    explicit SlowHashing(std::chrono::milliseconds delay, int cores = 0);
    ~SlowHashing();
    SlowHashing(const SlowHashing&) = delete;
    SlowHashing& operator=(const SlowHashing&) = delete;

    // Updates that have waited since it was made: none means the replacement
    // is not the one the receiver calls, and the test proves nothing.
    long delayedUpdates() const;
};

} // namespace testsupport
