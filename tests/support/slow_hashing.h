// Hashing that falls behind the stream: libcrypto's EVP_DigestUpdate, replaced
// by one that waits a while before it goes on to the real one. A test program
// that links this gets the replacement for its own receives; the module
// slow_hashing, preloaded into the command (LD_PRELOAD), gives it to the
// command, its wait taken from FILESTREAM_TEST_HASH_DELAY_MS. Whether the
// hashing runs on a thread of its own or in the receive loop, the stream then
// ends while data handed over for hashing still waits.
#pragma once

#include <chrono>

namespace testsupport {

// For as long as it lives, every update of a hash waits 'delay' first.
class SlowHashing {
public:
    explicit SlowHashing(std::chrono::milliseconds delay);
    ~SlowHashing();
    SlowHashing(const SlowHashing&) = delete;
    SlowHashing& operator=(const SlowHashing&) = delete;

    // Updates that have waited since it was made: none means the replacement
    // is not the one the receiver calls, and the test proves nothing.
    long delayedUpdates() const;
};

} // namespace testsupport
