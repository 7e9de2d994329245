// libcrypto's SHA-256 behind the engine's Hasher.
#include "receiver/engine.h"

#include <openssl/evp.h>

namespace receiver {
namespace {

// Owns the context handed to its constructor and frees it in the destructor. Copying is deleted
// because a second owner would free the same context again.
class LibcryptoSha256 : public Hash {
public:
    explicit LibcryptoSha256(EVP_MD_CTX* context) : m_context(context) {}
    ~LibcryptoSha256() override { EVP_MD_CTX_free(m_context); }
    LibcryptoSha256(const LibcryptoSha256&) = delete;
    LibcryptoSha256& operator=(const LibcryptoSha256&) = delete;

    void update(const void* data, std::size_t size) override
    {
        // A failure is told once, at the end: the hash of what was given is then unknown.
        if (EVP_DigestUpdate(m_context, data, size) != 1)
            m_failed = true;
    }

    std::optional<std::array<std::uint8_t, 32>> finish() override
    {
        std::array<std::uint8_t, 32> digest{};
        unsigned int size = 0;
        // The flag is tested first, so a digest is not even finalised once an update has failed.
        // Call finish() only once and last, since a finalised context takes no more data without a
        // new init.
        if (m_failed || EVP_DigestFinal_ex(m_context, digest.data(), &size) != 1 || size != digest.size())
            return std::nullopt;
        return digest;
    }

private:
    EVP_MD_CTX* m_context;
    bool m_failed = false;
};

class Libcrypto : public Hasher {
public:
    std::unique_ptr<Hash> start() override
    {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        if (!context)
            return nullptr;
        // Until a LibcryptoSha256 holds the context nothing else frees it, so this path must.
        if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
            EVP_MD_CTX_free(context);
            return nullptr;
        }
        return std::make_unique<LibcryptoSha256>(context);
    }
};

} // namespace

Hasher& libcrypto()
{
    // Built on the first call and shared by every caller.
    static Libcrypto hasher;
    return hasher;
}

} // namespace receiver
