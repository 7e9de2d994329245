/*
 * Gives tests real files and known bytes to work on. A temporary folder lives as long as its
 * object and goes with what is in it. Contents come from a seeded generator or a text, so they
 * repeat from run to run, and a stream is a length header followed by data.
 */
#include "files.h"

#include "filestream/filestream.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace testsupport {

TempDir::TempDir()
{
    // mkdtemp overwrites the X's in place, so the pattern must be a writable string, which then
    // holds the folder's real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "filehand-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // A test may have taken away its rights on the folder, and without them its entries couldn't
    // be removed. Errors go to a code because a destructor mustn't throw.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(m_path, ignored);
}

std::vector<std::uint8_t> patternBytes(std::size_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps, so a seed gives the same bytes everywhere: seed 0 starts at
        // state 1, goes to 1103527590 and yields 198 first.
        state = state * 1103515245u + 12345u;
        bytes[i] = std::uint8_t((state >> 16) ^ i);
    }
    return bytes;
}

std::vector<std::uint8_t> bytesOf(std::string_view text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that can't be opened reads as empty.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void makeSparseFile(const std::filesystem::path& path, std::uint64_t length)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, off_t(length)) != 0)
        throw std::runtime_error("cannot make sparse file " + path.string());
    ::close(fd);
}

std::vector<std::uint8_t> streamBytes(std::uint32_t announced, const std::vector<std::uint8_t>& data)
{
    // Sized once and filled: GCC 12 warns falsely about inserting after the header.
    const auto header = filestream::encodeLength(announced);
    std::vector<std::uint8_t> stream(header.size() + data.size());
    std::copy(header.begin(), header.end(), stream.begin());
    std::copy(data.begin(), data.end(), stream.begin() + std::ptrdiff_t(header.size()));
    return stream;
}

std::vector<std::uint8_t> streamOf(const std::vector<std::uint8_t>& content)
{
    // The header counts in 32 bits, so content must stay below 4 GiB.
    return streamBytes(std::uint32_t(content.size()), content);
}

} // namespace testsupport
