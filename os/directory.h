// A folder's entries, read one at a time.
#pragma once

#include <optional>
#include <string>

namespace os {

class DirectoryReader {
public:
    // Opens folder for reading; check error() before asking for entries.
    explicit DirectoryReader(const std::string& folder);
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;
    ~DirectoryReader();

    // errno of the open, or 0 when the folder is open.
    int error() const { return m_error; }

    // The next entry's name ("." and ".." included, in the folder's own order),
    // or nothing at the end.
    std::optional<std::string> next();

private:
    void* m_directory = nullptr; // a DIR*, kept out of this header
    int m_error = 0;
};

} // namespace os
