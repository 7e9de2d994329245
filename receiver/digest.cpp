/*
 * Runs a stream's bytes through libcrypto's SHA-256, either inside hand() or on a worker thread
 * that takes filled buffers from a ring in order. The caller alternates next() and hand(), then
 * calls finish() once. m_mutex guards the ring's indices, count and flags, while the buffers'
 * bytes are read and written outside it.
 */
#include "digest.h"

#include <openssl/evp.h>
#include <sched.h>

namespace receiver {

Hashing hashingForThisProcess()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) != 0)
        return Hashing::OnThread;
    // On one core the thread could only take turns with the loop, and adds
    // its hand-overs; with a second core it overlaps the hash with the receiving.
    return CPU_COUNT(&cores) > 1 ? Hashing::OnThread : Hashing::InLoop;
}

StreamDigest::StreamDigest(std::size_t bufferSize, std::size_t buffers, Hashing hashing)
    : m_hashing(hashing), m_bufferSize(bufferSize),
      m_buffers(hashing == Hashing::InLoop ? 1 : buffers, std::vector<char>(bufferSize)), m_sizes(m_buffers.size())
{
    m_context = EVP_MD_CTX_new();
    if (m_context && EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(m_context);
        m_context = nullptr;
    }
    // Started last, once the context and the ring it uses exist.
    if (m_context && m_hashing == Hashing::OnThread)
        m_thread = std::thread([this] { hashAll(); });
}

StreamDigest::~StreamDigest()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_ending = true;
            // Makes hashAll() return with buffers still waiting; m_ending alone would have it hash
            // them first.
            m_dropping = true;
        }
        m_handedOver.notify_one();
        m_thread.join();
    }
    EVP_MD_CTX_free(m_context);
}

char* StreamDigest::next()
{
    if (m_hashing == Hashing::InLoop)
        return m_buffers[0].data();
    std::unique_lock lock(m_mutex);
    // With 4 buffers and m_handed at 4, m_fillNext has come round to m_hashNext, a buffer the
    // thread may still be reading.
    m_freed.wait(lock, [&] { return m_handed < m_buffers.size(); });
    return m_buffers[m_fillNext].data();
}

void StreamDigest::hand(std::size_t size)
{
    if (m_hashing == Hashing::InLoop) {
        EVP_DigestUpdate(m_context, m_buffers[0].data(), size);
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
        // Hashed unlocked so the caller can keep filling other buffers; this one stays counted in
        // m_handed until done, so next() can't give it out.
        EVP_DigestUpdate(m_context, m_buffers[index].data(), m_sizes[index]);
        {
            std::lock_guard lock(m_mutex);
            m_hashNext = (m_hashNext + 1) % m_buffers.size();
            --m_handed;
        }
        m_freed.notify_one();
    }
}

std::string StreamDigest::finish()
{
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_handedOver.notify_one();
    // The join lets the thread drain the ring, and leaves the context to this thread alone before
    // the digest is finalised.
    if (m_thread.joinable())
        m_thread.join();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(m_context, digest, &size) != 1)
        return {};
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        // High half first: 0x3f becomes "3f".
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

} // namespace receiver
