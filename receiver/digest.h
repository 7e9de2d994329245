// The SHA-256 of a stream, computed while the stream is still arriving, in one
// of two places. With a second core, on a thread of its own: the loop reads
// into one buffer of a small ring, hands it over, and reads into the next
// while the thread hashes the last. On one core, the thread could only take
// turns with the loop and adds its hand-overs, so the loop hashes each buffer
// itself right after it arrives, while its bytes are still in cache. Measured
// on two cores (bench/README.md, "Where the SHA-256 runs").
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// libcrypto's hashing state (EVP_MD_CTX), kept out of this header.
struct evp_md_ctx_st;

namespace receiver {

enum class Hashing {
    InLoop,   // in hand(), on the receive loop's own thread
    OnThread, // on a thread of its own, over a ring of buffers
};

// Where this process hashes best: on a thread when the cores it may run on
// (sched_getaffinity) are more than one, in the loop otherwise.
Hashing hashingForThisProcess();

class StreamDigest {
public:
    explicit StreamDigest(std::size_t bufferSize, std::size_t buffers = 4, Hashing hashing = hashingForThisProcess());
    // Drops what is still to hash and stops the thread.
    ~StreamDigest();
    StreamDigest(const StreamDigest&) = delete;
    StreamDigest& operator=(const StreamDigest&) = delete;

    // False when libcrypto could not set up the hash.
    bool valid() const { return m_context != nullptr; }
    Hashing hashing() const { return m_hashing; }
    std::size_t bufferSize() const { return m_bufferSize; }
    // The buffer to read into next: waits while every buffer is still being hashed.
    char* next();
    // Hands the first 'size' bytes of next()'s buffer over to be hashed (in the
    // loop: hashes them before it returns). The buffer stays readable (for the
    // write to the file) until the next next().
    void hand(std::size_t size);
    // Hashes what is left and returns the digest in lowercase hex.
    std::string finish();

private:
    void hashAll();

    Hashing m_hashing;
    std::size_t m_bufferSize;
    std::vector<std::vector<char>> m_buffers;
    std::vector<std::size_t> m_sizes;
    std::size_t m_fillNext = 0; // the buffer next() gives
    std::size_t m_hashNext = 0; // the buffer the thread hashes next
    std::size_t m_handed = 0;   // buffers handed over and not yet hashed
    bool m_ending = false;
    bool m_dropping = false;
    std::mutex m_mutex;
    std::condition_variable m_handedOver;
    std::condition_variable m_freed;
    ::evp_md_ctx_st* m_context = nullptr;
    std::thread m_thread;
};

} // namespace receiver
