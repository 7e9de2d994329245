// The basic types and constants the Windows API and the framework speak in.
#pragma once

#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using ULONGLONG = std::uint64_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPTSTR = char*;
using LPCTSTR = const char*;
using LPVOID = void*;
using HANDLE = void*;
using HWND = void*;
using HICON = void*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// All bits set, so it differs from null: a failed search has to be compared with this value, as a
// plain null test would take it for a handle.
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(-1);

// Message box types.
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_ICONHAND = 0x00000010;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONASTERISK = 0x00000040;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
// Icon kinds are values within these four bits, not independent flags. 0x30 contains the bits of
// both 0x10 and 0x20, so mask first and compare the whole result.
inline constexpr UINT MB_ICONMASK = 0x000000F0;
// Lies outside the icon mask, so it can be combined with an icon.
inline constexpr UINT MB_SYSTEMMODAL = 0x00001000;

// Dialog end codes and standard command ids.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

inline constexpr int SOCKET_ERROR = -1;
