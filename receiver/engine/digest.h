// The SHA-256 of a stream, computed while the stream is still arriving, in one
// of three places, chosen once, at its start, from where the stream goes and
// the cores at hand (measured in bench/README.md, "Where the SHA-256 runs"):
// one class for each, behind one small interface.
//
// Into a file: on a thread of its own, at the scheduler's idle priority, that
// reads back what was written from the file's pages in memory. It takes only
// processor time nobody else wants, above all while the file is made durable
// and the processor waits on the disk; it never holds the loop up, and may
// fall behind without a byte of memory more. What it has not hashed when the
// file is durable, finish() hashes at the loop's own priority. It may fall
// behind only as far as those pages can be expected to stay in memory: on a
// machine too busy to give it any time, the loop catches up with it once, by
// reading back, and hands the hash over to the loop from then on.
//
// Onto standard output, which can't be read back: with a second core, on a
// thread of its own, over a small ring of buffers the loop reads into; on one
// core, in the loop right after each buffer arrives, while its bytes are
// still in cache, since the thread could only take turns with the loop there.
#pragma once

#include "receiver/engine.h"

#include "os/error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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

// What a digest gives at its end: the digest in lowercase hex; nothing when
// stopped or when the library failed; the Error of a read back that failed
// (EIO for one that came up short).
using DigestEnd = os::Result<std::optional<std::string>>;

// One place the hash runs.
class DigestWay {
public:
    virtual ~DigestWay() = default;
    virtual Hashing hashing() const = 0;
    virtual char* next() = 0;
    // Another way to go on with from here, or nothing to stay.
    virtual std::unique_ptr<DigestWay> hand(std::size_t size) = 0;
    virtual DigestEnd finish() = 0;
};

class StreamDigest {
public:
    // pread(2) on what the stream is written to, for ReadingBack.
    using ReadBack = std::function<os::Result<std::size_t>(void* buffer, std::size_t size, std::uint64_t offset)>;
    // Polled by finish() between pieces: true stops it, and it gives nothing.
    using Stopping = std::function<bool()>;

    // A digest that hashes where 'hashing' says with a Hash of 'hasher';
    // nothing when the hasher can't start one. Reading back, 'mostBehind'
    // bytes written and not yet hashed make the loop catch up.
    static std::unique_ptr<StreamDigest> start(Hasher& hasher, std::size_t bufferSize, Hashing hashing,
                                               ReadBack readBack = {}, Stopping stopping = {},
                                               std::uint64_t mostBehind = mostBehindForThisMachine());
    // Drops what is still to hash and stops its thread.
    ~StreamDigest();

    // Where it hashes now: reading back turns into the loop once it caught up there.
    Hashing hashing() const { return m_way->hashing(); }
    std::size_t bufferSize() const { return m_bufferSize; }
    // The buffer to read into next: waits while every buffer is still being hashed.
    char* next() { return m_way->next(); }
    // The first 'size' bytes of next()'s buffer are to be hashed; called once
    // they are written where they go. In the loop they are hashed before it
    // returns; on the ring the buffer is handed over; reading back, the
    // thread reads them from where they were written.
    void hand(std::size_t size)
    {
        if (std::unique_ptr<DigestWay> handedOver = m_way->hand(size))
            m_way = std::move(handedOver);
    }
    // Waits until every byte handed over is hashed, and gives the digest.
    DigestEnd finish() { return m_way->finish(); }

private:
    StreamDigest(std::unique_ptr<DigestWay> way, std::size_t bufferSize)
        : m_way(std::move(way)), m_bufferSize(bufferSize)
    {
    }

    std::unique_ptr<DigestWay> m_way;
    std::size_t m_bufferSize;
};

} // namespace receiver
