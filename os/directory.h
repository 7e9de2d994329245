// A folder's entries, read one at a time.
#pragma once

#include <optional>
#include <string>

namespace os {

class DirectoryReader {
public:
    DirectoryReader() = default;
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;
    ~DirectoryReader();

    // Opens folder for reading: false with errno set when the system refuses,
    // as opendir(3) returns null.
    bool open(const std::string& folder);

    // The next entry's name ("." and ".." included, in the folder's own order),
    // or nothing at the end.
    std::optional<std::string> next();

private:
    void* m_directory = nullptr; // a DIR*, kept out of this header
};

} // namespace os
