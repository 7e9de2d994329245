// Real files for tests: a private temporary folder, files with known content,
// and sparse files for sizes that would not fit on disk or in memory; a text's
// bytes and a stream's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// size bytes in which every value 0..255 appears, CR, LF and NUL among them,
// in an order that makes a shifted or repeated piece visible.
std::vector<std::uint8_t> patternBytes(std::size_t size, std::uint32_t seed = 1);

// The bytes of a text, as they are.
std::vector<std::uint8_t> bytesOf(std::string_view text);

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> readFile(const std::filesystem::path& path);

// A file of the given length that holds no blocks: all zero bytes.
void makeSparseFile(const std::filesystem::path& path, std::uint64_t length);

// A stream's bytes: the header announcing 'announced' bytes, then 'data',
// which may be shorter or longer than announced.
std::vector<std::uint8_t> streamBytes(std::uint32_t announced, const std::vector<std::uint8_t>& data);

// The expected stream for some file content: header, then the bytes.
std::vector<std::uint8_t> streamOf(const std::vector<std::uint8_t>& content);

} // namespace testsupport
