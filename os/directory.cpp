#include "os/directory.h"

#include <cerrno>
#include <dirent.h>
#include <utility>

namespace os {

Result<DirectoryReader> DirectoryReader::open(const std::string& folder)
{
    DIR* directory = ::opendir(folder.c_str());
    if (!directory)
        return lastError("opendir");
    return DirectoryReader(directory);
}

DirectoryReader::DirectoryReader(DirectoryReader&& other) noexcept
    : m_directory(std::exchange(other.m_directory, nullptr))
{
}

DirectoryReader& DirectoryReader::operator=(DirectoryReader&& other) noexcept
{
    if (this != &other) {
        if (m_directory)
            ::closedir(static_cast<DIR*>(m_directory));
        m_directory = std::exchange(other.m_directory, nullptr);
    }
    return *this;
}

DirectoryReader::~DirectoryReader()
{
    if (m_directory)
        ::closedir(static_cast<DIR*>(m_directory));
}

Result<std::optional<std::string>> DirectoryReader::next()
{
    // readdir(3) gives null at the end and on an error alike; only errno tells them apart.
    errno = 0;
    if (const dirent* entry = ::readdir(static_cast<DIR*>(m_directory)))
        return std::optional<std::string>(entry->d_name);
    if (errno != 0)
        return lastError("readdir");
    return std::optional<std::string>();
}

} // namespace os
