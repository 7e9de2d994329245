// The SHA-256 of a stream, computed while the stream is still arriving, in one
// of three places, chosen from where the stream goes and the cores at hand
// (measured in bench/README.md, "Where the SHA-256 runs").
//
// Into a file: on a thread of its own, at the scheduler's idle priority, that
// reads back what was written from the file's pages in memory. It takes only
// processor time nobody else wants, above all while the file is made durable
// and the processor waits on the disk; it never holds the loop up, and may
// fall behind without a byte of memory more. What it has not hashed when the
// file is durable, finish() hashes at the loop's own priority. It may fall
// behind only as far as those pages can be expected to stay in memory: on a
// machine too busy to give it any time, the loop catches up with it once, by
// reading back, and from then on hashes in the loop.
//
// Onto standard output, which can't be read back: with a second core, on a
// thread of its own, over a small ring of buffers the loop reads into; on one
// core, in the loop right after each buffer arrives, while its bytes are
// still in cache, since the thread could only take turns with the loop there.
#pragma once

#include "os/error.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// libcrypto's hashing state (EVP_MD_CTX), kept out of this header.
struct evp_md_ctx_st;

namespace receiver {

enum class Hashing {
    InLoop,      // in hand(), on the receive loop's own thread
    OnThread,    // on a thread of its own, over a ring of buffers
    ReadingBack, // on a thread of its own at idle priority, reading back what was written; finish() ends it
};

// How far a hash that reads back may fall behind: an eighth of the machine's memory.
std::uint64_t mostBehindForThisMachine();

// Where this process hashes a stream best: reading it back when it goes into
// a file; otherwise on a thread when the cores it may run on
// (os::coresAllowed) are more than one, in the loop when they are not.
Hashing hashingForThisProcess(bool intoFile);

class StreamDigest {
public:
    // pread(2) on what the stream is written to, for ReadingBack.
    using ReadBack = std::function<os::Result<std::size_t>(void* buffer, std::size_t size, std::uint64_t offset)>;
    // Polled by finish() between pieces: true stops it, and it returns nothing.
    using Stopping = std::function<bool()>;

    // Reading back, 'mostBehind' bytes written and not yet hashed make the loop catch up.
    StreamDigest(std::size_t bufferSize, Hashing hashing, ReadBack readBack = {}, Stopping stopping = {},
                 std::uint64_t mostBehind = mostBehindForThisMachine());
    // Drops what is still to hash and stops the thread.
    ~StreamDigest();
    StreamDigest(const StreamDigest&) = delete;
    StreamDigest& operator=(const StreamDigest&) = delete;

    // False when libcrypto could not set up the hash.
    bool valid() const { return m_context != nullptr; }
    // Where it hashes now: reading back turns into the loop once it caught up there.
    Hashing hashing() const { return m_hashing; }
    std::size_t bufferSize() const { return m_bufferSize; }
    // The buffer to read into next: waits while every buffer is still being hashed.
    char* next();
    // The first 'size' bytes of next()'s buffer are to be hashed; called once
    // they are written where they go. In the loop they are hashed before it
    // returns; on the ring the buffer is handed over; reading back, the
    // thread reads them from where they were written.
    void hand(std::size_t size);
    // Waits until every byte handed over is hashed and returns the digest in
    // lowercase hex; nothing when stopped or when libcrypto failed; the Error
    // of a read back that failed (EIO for one that came up short).
    os::Result<std::optional<std::string>> finish();

private:
    void hashAll();
    void hashWrittenWhileIdle();
    void ring();
    // Stops the thread and hashes what it left, up to what was written; false when stopped.
    bool catchUp();
    // Reads back and hashes one piece from m_readFrom; false when the read failed.
    bool hashPieceReadBack(std::uint64_t written);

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

    // Reading back. The loop adds what it wrote to m_written, and wakes the
    // thread only when the thread has said it waits for that much (m_wakeAt):
    // no lock on the loop's side, which an idle-priority thread could hold
    // while it waits for the processor.
    ReadBack m_readBack;
    Stopping m_stopping;
    std::atomic<std::uint64_t> m_written{0};
    std::atomic<std::uint64_t> m_wakeAt{UINT64_MAX};
    std::atomic<std::uint32_t> m_bell{0}; // rung to wake the thread
    std::atomic<bool> m_finishing{false};
    std::vector<char> m_readBuffer;
    std::uint64_t m_readFrom = 0;           // hashed so far; the thread's until it is joined
    std::atomic<std::uint64_t> m_hashed{0}; // m_readFrom, for the loop to see how far behind it is
    std::uint64_t m_mostBehind;
    bool m_stopped = false;
    std::optional<os::Error> m_readError;

    ::evp_md_ctx_st* m_context = nullptr;
    std::thread m_thread;
};

} // namespace receiver
