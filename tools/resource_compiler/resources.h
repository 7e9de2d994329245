// What a resource script declares, as the compiler hands it to the source writer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rc {

using Word = std::uint16_t;
using Dword = std::uint32_t;

struct Control {
    std::string className; // "BUTTON", "EDIT" or "STATIC": the kinds the dialog host draws
    std::string text;
    int id = 0;
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units
    Dword style = 0;
};

struct Dialog {
    Word language = 0;
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units
    Dword style = 0;
    Dword exStyle = 0;
    std::string caption;
    std::string fontFace;
    int pointSize = 0;
    std::vector<Control> controls; // script order, which is the tab order
};

struct StringEntry {
    Word language = 0;
    std::string text;
};

// One image of an icon group: its bytes as the icon file holds them (a bitmap
// with its mask, or a PNG), and what its header says.
struct IconImage {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    std::vector<unsigned char> bytes;
};

struct IconGroup {
    Word language = 0;
    std::vector<IconImage> images;
};

struct Version {
    int id = 0;
    Word language = 0;
    Word fileVersion[4] = {};
    Word productVersion[4] = {};
    Dword fileFlagsMask = 0, fileFlags = 0, fileOS = 0, fileType = 0, fileSubtype = 0;
    struct StringTable {
        std::string key; // language and code page in hex, as "040404B0"
        std::vector<std::pair<std::string, std::string>> values;
    };
    std::vector<StringTable> stringTables;
    std::vector<std::pair<Word, Word>> translations;
};

struct Resources {
    std::map<int, Dialog> dialogs;
    std::map<int, StringEntry> strings;
    std::map<int, IconGroup> icons;
    std::optional<Version> version;
};

} // namespace rc
