// Hashing that falls behind the stream: libcrypto's SHA-256 as the engine has
// it, with a wait before each update, handed to the engine in its place (the
// engine's Hasher, receiver/engine.h). Whether the hashing runs on a thread of
// its own or in the receive loop, the stream then ends while data handed over
// for hashing still waits.
//
// Where the hashing runs depends on how many cores the process may use: a test
// says how many with the table of system calls (os::systemCalls().coresAllowed).
#pragma once

#include "receiver/engine.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace testsupport {

class SlowHashing : public receiver::Hasher {
public:
    // Every update of a hash it starts waits 'delay' first.
    explicit SlowHashing(std::chrono::milliseconds delay);

    std::unique_ptr<receiver::Hash> start() override;

    // Updates that have waited: none means the hashing was not held back, and
    // the test proves nothing.
    long delayedUpdates() const { return m_delayed->load(); }

private:
    std::chrono::milliseconds m_delay;
    std::shared_ptr<std::atomic<long>> m_delayed = std::make_shared<std::atomic<long>>(0);
};

} // namespace testsupport
