// The SHA-256 of a stream, computed on a thread of its own while the stream
// is still arriving: the receive loop reads into one buffer of a small ring,
// hands it over, and reads into the next while this hashes the last. Hashing
// in line with each read would take about as long as the read itself.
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

class StreamDigest {
public:
    explicit StreamDigest(std::size_t bufferSize, std::size_t buffers = 4);
    // Drops what is still to hash and stops the thread.
    ~StreamDigest();
    StreamDigest(const StreamDigest&) = delete;
    StreamDigest& operator=(const StreamDigest&) = delete;

    // False when libcrypto could not set up the hash.
    bool valid() const { return m_context != nullptr; }
    std::size_t bufferSize() const { return m_bufferSize; }
    // The buffer to read into next: waits while every buffer is still being hashed.
    char* next();
    // Hands the first 'size' bytes of next()'s buffer over to be hashed. The
    // buffer stays readable (for the write to the file) until the next next().
    void hand(std::size_t size);
    // Hashes what is left and returns the digest in lowercase hex.
    std::string finish();

private:
    void hashAll();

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
