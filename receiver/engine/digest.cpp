#include "digest.h"

#include "os/process.h"

#include <algorithm>
#include <cerrno>
#include <openssl/evp.h>

namespace receiver {
namespace {

// The ring of buffers the loop reads into, on OnThread.
constexpr std::size_t RingBuffers = 4;

// Read back a piece at a time: small enough to stay in the processor's cache
// between the read and the hash, and to let finish() take over soon from a
// thread that waits for the processor.
constexpr std::size_t ReadBackPiece = 256 << 10;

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

StreamDigest::StreamDigest(std::size_t bufferSize, Hashing hashing, ReadBack readBack, Stopping stopping,
                           std::uint64_t mostBehind)
    : m_hashing(hashing), m_bufferSize(bufferSize),
      m_buffers(hashing == Hashing::OnThread ? RingBuffers : 1, std::vector<char>(bufferSize)),
      m_sizes(m_buffers.size()), m_readBack(std::move(readBack)), m_stopping(std::move(stopping)),
      m_mostBehind(mostBehind)
{
    m_context = EVP_MD_CTX_new();
    if (m_context && EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(m_context);
        m_context = nullptr;
    }
    if (!m_context)
        return;
    if (m_hashing == Hashing::OnThread)
        m_thread = std::thread([this] { hashAll(); });
    if (m_hashing == Hashing::ReadingBack) {
        m_readBuffer.resize(ReadBackPiece);
        m_thread = std::thread([this] { hashWrittenWhileIdle(); });
    }
}

StreamDigest::~StreamDigest()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_ending = true;
            m_dropping = true;
        }
        m_handedOver.notify_one();
        m_finishing = true;
        ring();
        m_thread.join();
    }
    EVP_MD_CTX_free(m_context);
}

char* StreamDigest::next()
{
    if (m_hashing != Hashing::OnThread)
        return m_buffers[0].data();
    std::unique_lock lock(m_mutex);
    m_freed.wait(lock, [&] { return m_handed < m_buffers.size(); });
    return m_buffers[m_fillNext].data();
}

void StreamDigest::hand(std::size_t size)
{
    if (m_hashing == Hashing::InLoop) {
        EVP_DigestUpdate(m_context, m_buffers[0].data(), size);
        return;
    }
    if (m_hashing == Hashing::ReadingBack) {
        // The count goes up before the thread's wish is looked at, as the thread
        // states its wish before it looks at the count: one sees the other.
        const std::uint64_t written = m_written.fetch_add(size) + size;
        if (written - m_hashed.load() > m_mostBehind) {
            // So far behind that what it still has to read may no longer be
            // in memory: the loop catches up once, and hashes from now on.
            if (!catchUp())
                m_stopped = true;
            m_hashing = Hashing::InLoop;
        } else if (written >= m_wakeAt.load()) {
            ring();
        }
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_sizes[m_fillNext] = size;
        m_fillNext = (m_fillNext + 1) % m_buffers.size();
        ++m_handed;
    }
    m_handedOver.notify_one();
}

void StreamDigest::ring()
{
    m_bell.fetch_add(1);
    m_bell.notify_one();
}

void StreamDigest::hashAll()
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
        EVP_DigestUpdate(m_context, m_buffers[index].data(), m_sizes[index]);
        {
            std::lock_guard lock(m_mutex);
            m_hashNext = (m_hashNext + 1) % m_buffers.size();
            --m_handed;
        }
        m_freed.notify_one();
    }
}

void StreamDigest::hashWrittenWhileIdle()
{
    // Where the system refuses, the thread hashes at its usual priority: slower
    // to finish on a busy machine, never wrong.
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

bool StreamDigest::hashPieceReadBack(std::uint64_t written)
{
    const std::size_t want = std::size_t(std::min<std::uint64_t>(ReadBackPiece, written - m_readFrom));
    const os::Result<std::size_t> got = m_readBack(m_readBuffer.data(), want, m_readFrom);
    if (!got || *got == 0) {
        // What was written and is gone, or cut short, is not known to be what arrived.
        m_readError = got ? os::Error{"pread", EIO} : got.error();
        return false;
    }
    EVP_DigestUpdate(m_context, m_readBuffer.data(), *got);
    m_readFrom += *got;
    m_hashed = m_readFrom;
    return true;
}

bool StreamDigest::catchUp()
{
    if (m_thread.joinable()) {
        m_finishing = true;
        ring();
        m_thread.join();
    }
    const std::uint64_t written = m_written.load();
    while (!m_readError && m_readFrom < written) {
        if (m_stopping && m_stopping())
            return false;
        hashPieceReadBack(written);
    }
    return true;
}

os::Result<std::optional<std::string>> StreamDigest::finish()
{
    if (m_hashing == Hashing::ReadingBack) {
        // What the thread left, at the loop's own priority.
        if (!catchUp())
            return std::optional<std::string>();
    } else {
        {
            std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        m_handedOver.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }
    if (m_readError)
        return *m_readError;
    if (m_stopped)
        return std::optional<std::string>();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(m_context, digest, &size) != 1)
        return std::optional<std::string>();
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return std::optional<std::string>(std::move(text));
}

} // namespace receiver
