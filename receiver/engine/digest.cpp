#include "digest.h"

#include "os/process.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace receiver {
namespace {

// The ring of buffers the loop reads into, on a thread.
constexpr std::size_t RingBuffers = 4;

// Read back a piece at a time: small enough to stay in the processor's cache
// between the read and the hash, and to let finish() take over soon from a
// thread that waits for the processor.
constexpr std::size_t ReadBackPiece = 256 << 10;

DigestEnd hexOf(Hash& sha)
{
    const std::optional<std::array<std::uint8_t, 32>> digest = sha.finish();
    if (!digest)
        return std::optional<std::string>();
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : *digest) {
        text += hex[byte >> 4];
        text += hex[byte & 15];
    }
    return std::optional<std::string>(std::move(text));
}

// In the loop, right after each buffer arrives.
class InLoop : public DigestWay {
public:
    InLoop(std::unique_ptr<Hash> sha, std::vector<char> buffer) : m_sha(std::move(sha)), m_buffer(std::move(buffer)) {}

    Hashing hashing() const override { return Hashing::InLoop; }
    char* next() override { return m_buffer.data(); }
    std::unique_ptr<DigestWay> hand(std::size_t size) override
    {
        m_sha->update(m_buffer.data(), size);
        return nullptr;
    }
    DigestEnd finish() override { return hexOf(*m_sha); }

private:
    std::unique_ptr<Hash> m_sha;
    std::vector<char> m_buffer;
};

// A hash whose end is known already: stopped while it caught up, or a read
// back failed. The loop's buffer stays the loop's.
class GivenUp : public DigestWay {
public:
    GivenUp(std::vector<char> buffer, DigestEnd end) : m_buffer(std::move(buffer)), m_end(std::move(end)) {}

    Hashing hashing() const override { return Hashing::InLoop; }
    char* next() override { return m_buffer.data(); }
    std::unique_ptr<DigestWay> hand(std::size_t) override { return nullptr; }
    DigestEnd finish() override { return m_end; }

private:
    std::vector<char> m_buffer;
    DigestEnd m_end;
};

// On a thread of its own, over a ring of buffers the loop reads into.
class OnThread : public DigestWay {
public:
    OnThread(std::unique_ptr<Hash> sha, std::size_t bufferSize)
        : m_sha(std::move(sha)), m_buffers(RingBuffers, std::vector<char>(bufferSize)), m_sizes(RingBuffers)
    {
        m_thread = std::thread([this] { hashAll(); });
    }

    // Drops what is still to hash.
    ~OnThread() override
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard lock(m_mutex);
            m_ending = true;
            m_dropping = true;
        }
        m_handedOver.notify_one();
        m_thread.join();
    }

    Hashing hashing() const override { return Hashing::OnThread; }

    char* next() override
    {
        std::unique_lock lock(m_mutex);
        m_freed.wait(lock, [&] { return m_handed < m_buffers.size(); });
        return m_buffers[m_fillNext].data();
    }

    std::unique_ptr<DigestWay> hand(std::size_t size) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_sizes[m_fillNext] = size;
            m_fillNext = (m_fillNext + 1) % m_buffers.size();
            ++m_handed;
        }
        m_handedOver.notify_one();
        return nullptr;
    }

    DigestEnd finish() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        m_handedOver.notify_one();
        m_thread.join();
        return hexOf(*m_sha);
    }

private:
    void hashAll()
    {
        for (;;) {
            std::size_t index;
            {
                std::unique_lock lock(m_mutex);
                m_handedOver.wait(lock, [&] { return m_handed > 0 || m_ending; });
                if (m_dropping || (m_ending && m_handed == 0))
                    return;
                index = m_hashNext;
            }
            m_sha->update(m_buffers[index].data(), m_sizes[index]);
            {
                std::lock_guard lock(m_mutex);
                m_hashNext = (m_hashNext + 1) % m_buffers.size();
                --m_handed;
            }
            m_freed.notify_one();
        }
    }

    std::unique_ptr<Hash> m_sha;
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
    std::thread m_thread;
};

// On a thread of its own at idle priority, reading back what was written.
class ReadingBack : public DigestWay {
public:
    ReadingBack(std::unique_ptr<Hash> sha, std::size_t bufferSize, StreamDigest::ReadBack readBack,
                StreamDigest::Stopping stopping, std::uint64_t mostBehind)
        : m_sha(std::move(sha)), m_buffer(bufferSize), m_readBack(std::move(readBack)), m_stopping(std::move(stopping)),
          m_readBuffer(ReadBackPiece), m_mostBehind(mostBehind)
    {
        m_thread = std::thread([this] { hashWrittenWhileIdle(); });
    }

    // Drops what is still to hash.
    ~ReadingBack() override { stopThread(); }

    Hashing hashing() const override { return Hashing::ReadingBack; }
    char* next() override { return m_buffer.data(); }

    std::unique_ptr<DigestWay> hand(std::size_t size) override
    {
        // The count goes up before the thread's wish is looked at, as the thread
        // states its wish before it looks at the count: one sees the other.
        const std::uint64_t written = m_written.fetch_add(size) + size;
        if (written - m_hashed.load() > m_mostBehind) {
            // So far behind that what it still has to read may no longer be
            // in memory: the loop catches up once, and hashes from now on.
            if (!catchUp())
                return std::make_unique<GivenUp>(std::move(m_buffer), std::optional<std::string>());
            if (m_readError)
                return std::make_unique<GivenUp>(std::move(m_buffer), *m_readError);
            return std::make_unique<InLoop>(std::move(m_sha), std::move(m_buffer));
        }
        if (written >= m_wakeAt.load())
            ring();
        return nullptr;
    }

    DigestEnd finish() override
    {
        // What the thread left, at the loop's own priority.
        if (!catchUp())
            return std::optional<std::string>();
        if (m_readError)
            return *m_readError;
        return hexOf(*m_sha);
    }

private:
    void ring()
    {
        m_bell.fetch_add(1);
        m_bell.notify_one();
    }

    void stopThread()
    {
        if (!m_thread.joinable())
            return;
        m_finishing = true;
        ring();
        m_thread.join();
    }

    void hashWrittenWhileIdle()
    {
        // Where the system refuses, the thread hashes at its usual priority:
        // slower to finish on a busy machine, never wrong.
        (void)os::runThisThreadWhenIdle();
        for (;;) {
            // The bell is read before anything that could make it ring.
            const std::uint32_t bell = m_bell.load();
            m_wakeAt = m_readFrom + ReadBackPiece;
            if (m_finishing)
                return;
            const std::uint64_t written = m_written.load();
            if (written < m_readFrom + ReadBackPiece) {
                m_bell.wait(bell);
                continue;
            }
            m_wakeAt = UINT64_MAX;
            while (m_readFrom < written && !m_finishing)
                if (!hashPieceReadBack(written))
                    return;
        }
    }

    // Reads back and hashes one piece from m_readFrom; false when the read failed.
    bool hashPieceReadBack(std::uint64_t written)
    {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(ReadBackPiece, written - m_readFrom));
        const os::Result<std::size_t> got = m_readBack(m_readBuffer.data(), want, m_readFrom);
        if (!got || *got == 0) {
            // What was written and is gone, or cut short, is not known to be what arrived.
            m_readError = got ? os::Error{"pread", EIO} : got.error();
            return false;
        }
        m_sha->update(m_readBuffer.data(), *got);
        m_readFrom += *got;
        m_hashed = m_readFrom;
        return true;
    }

    // Stops the thread and hashes what it left, up to what was written, or
    // until a read back fails; false when stopped.
    bool catchUp()
    {
        stopThread();
        const std::uint64_t written = m_written.load();
        while (!m_readError && m_readFrom < written) {
            if (m_stopping && m_stopping())
                return false;
            hashPieceReadBack(written);
        }
        return true;
    }

    std::unique_ptr<Hash> m_sha;
    std::vector<char> m_buffer; // the loop's
    StreamDigest::ReadBack m_readBack;
    StreamDigest::Stopping m_stopping;
    // The loop adds what it wrote to m_written, and wakes the thread only when
    // the thread has said it waits for that much (m_wakeAt): no lock on the
    // loop's side, which an idle-priority thread could hold while it waits for
    // the processor.
    std::atomic<std::uint64_t> m_written{0};
    std::atomic<std::uint64_t> m_wakeAt{UINT64_MAX};
    std::atomic<std::uint32_t> m_bell{0}; // rung to wake the thread
    std::atomic<bool> m_finishing{false};
    std::vector<char> m_readBuffer;
    std::uint64_t m_readFrom = 0;           // hashed so far; the thread's until it is joined
    std::atomic<std::uint64_t> m_hashed{0}; // m_readFrom, for the loop to see how far behind it is
    std::uint64_t m_mostBehind;
    std::optional<os::Error> m_readError;
    std::thread m_thread;
};

} // namespace

std::uint64_t mostBehindForThisMachine()
{
    // What was written lately stays in memory unless the machine runs short of
    // it; an eighth of its memory leaves the rest room enough.
    constexpr std::uint64_t Least = 64 << 20;
    const os::Result<std::uint64_t> memory = os::physicalMemory();
    if (!memory)
        return Least;
    return std::max(Least, *memory / 8);
}

Hashing hashingForThisProcess(bool intoFile)
{
    if (intoFile)
        return Hashing::ReadingBack;
    const os::Result<int> cores = os::coresAllowed();
    if (!cores)
        return Hashing::OnThread;
    // On one core the thread could only take turns with the loop, and adds
    // its hand-overs; with a second core it overlaps the hash with the receiving.
    return *cores > 1 ? Hashing::OnThread : Hashing::InLoop;
}

std::unique_ptr<StreamDigest> StreamDigest::start(Hasher& hasher, std::size_t bufferSize, Hashing hashing,
                                                  ReadBack readBack, Stopping stopping, std::uint64_t mostBehind)
{
    std::unique_ptr<Hash> sha = hasher.start();
    if (!sha)
        return nullptr;
    std::unique_ptr<DigestWay> way;
    switch (hashing) {
    case Hashing::InLoop: way = std::make_unique<InLoop>(std::move(sha), std::vector<char>(bufferSize)); break;
    case Hashing::OnThread: way = std::make_unique<OnThread>(std::move(sha), bufferSize); break;
    case Hashing::ReadingBack:
        way = std::make_unique<ReadingBack>(std::move(sha), bufferSize, std::move(readBack), std::move(stopping),
                                            mostBehind);
        break;
    }
    return std::unique_ptr<StreamDigest>(new StreamDigest(std::move(way), bufferSize));
}

StreamDigest::~StreamDigest() = default;

} // namespace receiver
