// bench-sha256 FILE: how fast one core reads FILE back and computes its
// SHA-256 through libcrypto, as filestream-receive --sha256 does for a file.
// A hash can't go faster than the core that runs it, so with the plain receive
// this is the limit of a receive that hashes: the slower of the two.
//
// Reads the file 256 KiB at a time from the page cache (the size and the way
// filestream-receive reads a file back to hash it) and times the reads with
// the hashing: the receiver hashes what the file holds, so its thread makes
// both, and on this machine kind the reads cost a fifth of the hashing.
//
// Prints one line: "BYTES SECONDS", the bytes hashed and the time the reading
// and hashing took.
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
    unsigned long long total = 0;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        ssize_t got = ::read(file, piece.data(), piece.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail("read");
        if (got == 0)
            break;
        if (EVP_DigestUpdate(context.get(), piece.data(), std::size_t(got)) != 1)
            fail("EVP_DigestUpdate");
        total += std::size_t(got);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        fail("EVP_DigestFinal_ex");
    const auto took = std::chrono::steady_clock::now() - start;
    ::close(file);
    std::printf("%llu %.6f\n", total, std::chrono::duration<double>(took).count());
    return 0;
}
