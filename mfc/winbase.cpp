#include "mfc/winbase.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

namespace {

// What a search handle stands for. Only the first match is ever asked for.
struct Search {};

bool hasWildcard(const std::string& text)
{
    return text.find_first_of("*?") != std::string::npos;
}

// '*' matches any run of characters, '?' any one; every other character only itself.
bool matches(const char* pattern, const char* name)
{
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || *pattern == *name) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

void describe(const std::string& path, const char* entryName, WIN32_FIND_DATAA* data)
{
    if (!data)
        return;
    *data = {};
    std::strncpy(data->cFileName, entryName, MAX_PATH - 1);
    struct stat status {};
    // A dangling link is still an entry: describe the link itself then.
    if (::stat(path.c_str(), &status) != 0 && ::lstat(path.c_str(), &status) != 0)
        return;
    data->dwFileAttributes = S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    data->nFileSizeHigh = DWORD(std::uint64_t(status.st_size) >> 32);
    data->nFileSizeLow = DWORD(status.st_size);
}

HANDLE found()
{
    return new Search;
}

} // namespace

HANDLE FindFirstFileA(LPCSTR name, WIN32_FIND_DATAA* data)
{
    const std::string path = name ? name : "";
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string pattern = slash == std::string::npos ? path : path.substr(slash + 1);

    if (pattern.empty()) {
        SetLastError(ENOENT);
        return INVALID_HANDLE_VALUE;
    }
    if (!hasWildcard(pattern)) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            SetLastError(DWORD(errno));
            return INVALID_HANDLE_VALUE;
        }
        describe(path, pattern.c_str(), data);
        return found();
    }

    DIR* directory = ::opendir(folder.c_str());
    if (!directory) {
        SetLastError(DWORD(errno));
        return INVALID_HANDLE_VALUE;
    }
    HANDLE search = INVALID_HANDLE_VALUE;
    while (const dirent* entry = ::readdir(directory)) {
        if (matches(pattern.c_str(), entry->d_name)) {
            describe(folder + "/" + entry->d_name, entry->d_name, data);
            search = found();
            break;
        }
    }
    ::closedir(directory);
    if (search == INVALID_HANDLE_VALUE)
        SetLastError(ENOENT);
    return search;
}

BOOL FindClose(HANDLE search)
{
    if (!search || search == INVALID_HANDLE_VALUE) {
        SetLastError(EBADF);
        return FALSE;
    }
    delete static_cast<Search*>(search);
    return TRUE;
}
