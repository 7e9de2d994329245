// The SHA-256 a test expects of some bytes or of a file, as sha256sum and the
// receiving side write it: 64 lowercase hexadecimal digits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

std::string sha256Of(const std::vector<std::uint8_t>& bytes);
std::string sha256OfFile(const std::filesystem::path& path);

// A digest as a person may type it: in capitals, in groups of eight digits
// with a space between.
std::string inGroupsInCapitals(const std::string& digest);

} // namespace testsupport
