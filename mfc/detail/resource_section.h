// The program's resource section: the data the resource compiler (tools/
// resource_compiler) writes from the resource script, linked into the program
// as constants. The framework reads it through moduleResources().
#pragma once

#include "mfc/windef.h"

#include <span>

namespace afx::detail {

struct SectionControl {
    const char* className; // "BUTTON", "EDIT" or "STATIC"
    const char* text;
    int id;
    int x, y, cx, cy; // dialog units
    DWORD style;
};

struct SectionDialog {
    int id;
    WORD language;
    int x, y, cx, cy; // dialog units
    DWORD style;
    DWORD exStyle;
    const char* caption;
    const char* fontFace;
    int pointSize;
    std::span<const SectionControl> controls; // tab order
};

struct SectionString {
    int id;
    WORD language;
    const char* text;
};

// One image of an icon group, as the icon file holds it: a bitmap with its
// mask, or a PNG.
struct SectionIconImage {
    std::span<const unsigned char> bytes;
};

struct SectionIconGroup {
    int id;
    WORD language;
    std::span<const SectionIconImage> images;
};

struct SectionVersionValue {
    const char* key;
    const char* value;
};

struct SectionVersionTable {
    const char* key; // language and code page, as "040404B0"
    std::span<const SectionVersionValue> values;
};

struct SectionTranslation {
    WORD language;
    WORD codePage;
};

struct SectionVersion {
    int id;
    WORD language;
    WORD fileVersion[4];
    WORD productVersion[4];
    DWORD fileFlagsMask, fileFlags, fileOS, fileType, fileSubtype;
    std::span<const SectionVersionTable> stringTables;
    std::span<const SectionTranslation> translations;
};

struct ResourceSection {
    std::span<const SectionDialog> dialogs;
    std::span<const SectionString> strings;
    std::span<const SectionIconGroup> icons;
    const SectionVersion* version; // null when the script has none
};

// Defined by the compiled script; a program linked without one has no resources.
extern const ResourceSection resourceSection;

} // namespace afx::detail
