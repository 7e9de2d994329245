// CString: the framework's 8-bit text value. Bytes are UTF-8 here.
#pragma once

#include "mfc/windef.h"

#include <string>
#include <string_view>

// Owns its text in a std::string, so a copied CString is independent of its source; a pointer from
// GetString lasts until the object is changed or destroyed.
class CString {
public:
    CString() = default;
    // A null pointer becomes empty text.
    CString(const char* text) : m_text(text ? text : "") {}
    CString(std::string text) : m_text(std::move(text)) {}
    CString(std::string_view text) : m_text(text) {}

    // Counts bytes, not characters: "é" in UTF-8 gives 2.
    int GetLength() const { return int(m_text.size()); }
    BOOL IsEmpty() const { return m_text.empty(); }
    const char* GetString() const { return m_text.c_str(); }
    operator LPCTSTR() const { return m_text.c_str(); }

    const std::string& str() const { return m_text; }

    friend bool operator==(const CString&, const CString&) = default;
    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_text + b.m_text); }

private:
    std::string m_text;
};
