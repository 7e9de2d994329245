#include "mfc/winbase.h"

#include "mfc/detail/last_error.h"
#include "os/directory.h"
#include "os/file.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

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
    // The latest '*' and the place in the name where its run currently ends. A mismatch lengthens
    // that run by one: "*ab" on "aab" takes the first 'a', fails at 'b', then restarts from the
    // second 'a' and succeeds.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        // Tested before equality, so a '*' inside the name cannot use up the wildcard as an
        // ordinary character.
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
    // A dangling link is still an entry: describe the link itself then.
    os::Result<os::FileStatus> status = os::statusOfPath(path.c_str());
    if (!status)
        status = os::statusOfLink(path.c_str());
    if (!status)
        return;
    data->dwFileAttributes = status->kind == os::FileKind::Directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    data->nFileSizeHigh = DWORD(status->size >> 32);
    data->nFileSizeLow = DWORD(status->size);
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
        if (const auto status = os::statusOfLink(path.c_str()); !status) {
            mfc::detail::keepSystemError(status.error());
            return INVALID_HANDLE_VALUE;
        }
        describe(path, pattern.c_str(), data);
        return found();
    }

    os::Result<os::DirectoryReader> directory = os::DirectoryReader::open(folder);
    if (!directory) {
        mfc::detail::keepSystemError(directory.error());
        return INVALID_HANDLE_VALUE;
    }
    for (;;) {
        const os::Result<std::optional<std::string>> entry = directory->next();
        if (!entry) {
            mfc::detail::keepSystemError(entry.error());
            return INVALID_HANDLE_VALUE;
        }
        if (!*entry)
            break;
        if (matches(pattern.c_str(), (*entry)->c_str())) {
            describe(folder + "/" + **entry, (*entry)->c_str(), data);
            return found();
        }
    }
    SetLastError(ENOENT);
    return INVALID_HANDLE_VALUE;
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

namespace {
thread_local DWORD lastError = 0;
}

DWORD GetLastError()
{
    return lastError;
}

void SetLastError(DWORD error)
{
    lastError = error;
}

int mfc::detail::keepSystemError(const os::Error& error)
{
    SetLastError(DWORD(error.code));
    return error.code;
}
