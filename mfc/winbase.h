// The few Windows base calls the dialog edition makes: the per-thread last error
// and the file search. Error codes are the system's own errno values.
#pragma once

#include "mfc/windef.h"

inline constexpr int MAX_PATH = 260;

inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes = 0;
    DWORD nFileSizeHigh = 0;
    DWORD nFileSizeLow = 0;
    char cFileName[MAX_PATH] = {};
};

// The error code of the last call that failed on this thread.
DWORD GetLastError();
void SetLastError(DWORD error);

// Looks for a directory entry that matches name. In its last path component '*'
// stands for any run of characters and '?' for any one character; nothing else
// is special. A relative name resolves against the current folder. Returns a
// search handle (close it with FindClose) or INVALID_HANDLE_VALUE when nothing
// matches, with the reason as the last error.
HANDLE FindFirstFileA(LPCSTR name, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE search);
