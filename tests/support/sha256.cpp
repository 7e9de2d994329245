/*
 * Hashes bytes in one libcrypto call and writes the digest as hexadecimal text, which can then be
 * regrouped for reading; a file is read whole into memory first.
 */
#include "sha256.h"

#include "files.h"

#include <cctype>
#include <cstdio>
#include <openssl/evp.h>
#include <stdexcept>

namespace testsupport {

std::string sha256Of(const std::vector<std::uint8_t>& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("EVP_Digest failed");
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        // Two digits and the terminating null; a byte of 10 becomes "0a", keeping its leading
        // zero.
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        text += pair;
    }
    return text;
}

std::string sha256OfFile(const std::filesystem::path& path)
{
    return sha256Of(readFile(path));
}

std::string inGroupsInCapitals(const std::string& digest)
{
    std::string shown;
    // A space goes before digits 8, 16 and so on, so 64 digits become 71 characters.
    for (std::size_t i = 0; i < digest.size(); ++i)
        shown += std::string(i % 8 == 0 && i ? " " : "") + char(std::toupper(static_cast<unsigned char>(digest[i])));
    return shown;
}

} // namespace testsupport
