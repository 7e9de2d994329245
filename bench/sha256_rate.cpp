// bench-sha256 FILE: how fast one core computes the SHA-256 of FILE's bytes
// through libcrypto, the library filestream-receive --sha256 uses. A hash
// can't go faster than the core that runs it, so with the plain receive this
// is the limit of a receive that hashes: the slower of the two.
//
// Reads the file 256 KiB at a time (the size filestream-receive reads a file
// back in to hash it) and times the hashing alone, not the reads: each piece
// is hashed from the processor's cache, as fast as the core can.
//
// Prints one line: "BYTES SECONDS", the bytes hashed and the time the hash took.
#include <openssl/evp.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "bench-sha256: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench-sha256 FILE\n");
        return 2;
    }
    int file = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (file < 0)
        fail(argv[1]);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        fail("EVP_DigestInit_ex");

    std::vector<unsigned char> piece(256 << 10);
    std::chrono::steady_clock::duration hashing{};
    unsigned long long total = 0;
    for (;;) {
        ssize_t got = ::read(file, piece.data(), piece.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail("read");
        if (got == 0)
            break;
        const auto from = std::chrono::steady_clock::now();
        if (EVP_DigestUpdate(context.get(), piece.data(), std::size_t(got)) != 1)
            fail("EVP_DigestUpdate");
        hashing += std::chrono::steady_clock::now() - from;
        total += std::size_t(got);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        fail("EVP_DigestFinal_ex");
    ::close(file);
    std::printf("%llu %.6f\n", total, std::chrono::duration<double>(hashing).count());
    return 0;
}
