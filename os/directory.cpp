/*
 * Walks one folder at a time through a single directory stream, which open() replaces and the
 * destructor closes.
 */
#include "os/directory.h"

#include <cerrno>
#include <dirent.h>

namespace os {

bool DirectoryReader::open(const std::string& folder)
{
    // An earlier stream is closed first; if the new open fails, next() returns nothing.
    if (m_directory)
        ::closedir(static_cast<DIR*>(m_directory));
    m_directory = ::opendir(folder.c_str());
    return m_directory != nullptr;
}

DirectoryReader::~DirectoryReader()
{
    if (m_directory)
        ::closedir(static_cast<DIR*>(m_directory));
}

std::optional<std::string> DirectoryReader::next()
{
    if (!m_directory)
        return std::nullopt;
    if (const dirent* entry = ::readdir(static_cast<DIR*>(m_directory)))
        return std::string(entry->d_name);
    return std::nullopt;
}

} // namespace os
