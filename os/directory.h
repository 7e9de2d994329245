// A folder's entries, read one at a time.
#pragma once

#include "os/error.h"

#include <optional>
#include <string>

namespace os {

class DirectoryReader {
public:
    // Opens folder for reading, or the Error of "opendir".
    static Result<DirectoryReader> open(const std::string& folder);

    DirectoryReader(DirectoryReader&& other) noexcept;
    DirectoryReader& operator=(DirectoryReader&& other) noexcept;
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;
    ~DirectoryReader();

    // The next entry's name ("." and ".." included, in the folder's own
    // order), nothing at the end, or the Error of "readdir".
    Result<std::optional<std::string>> next();

private:
    explicit DirectoryReader(void* directory) : m_directory(directory) {}
    void* m_directory = nullptr; // a DIR*, kept out of this header
};

} // namespace os
