// Ids the framework defines, and the program's own resources: its dialog
// templates, strings, icons and version block, carried inside the executable.
#pragma once

#include "mfc/windef.h"

inline constexpr UINT ID_HELP = 0xE146;           // 57670, the Help command
inline constexpr UINT AFX_IDS_APP_TITLE = 0xE000; // 57344, the application's title string
inline constexpr int IDC_STATIC = -1;

// The framework's own strings.
inline constexpr UINT AFX_IDP_NO_ERROR_AVAILABLE = 0xF020;
inline constexpr UINT AFX_IDP_INTERNAL_FAILURE = 0xF021;

// Copies string id into buffer (cut as GetErrorMessage cuts); returns the bytes
// copied, 0 when the program has no such string.
int AfxLoadString(UINT id, LPTSTR buffer, UINT maxLength = 256);
