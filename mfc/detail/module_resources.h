// The program's resources as the framework uses them: its dialog templates,
// strings, icons and version block, read from the resource section that the
// resource compiler wrote from the script when the program was built.
#pragma once

#include "mfc/windef.h"

#include <QImage>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace afx {

struct DialogControl {
    std::string className; // "BUTTON", "EDIT" or "STATIC"
    std::string text;
    int id = 0;
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units
    DWORD style = 0;
};

struct DialogTemplate {
    WORD language = 0;
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string caption;
    std::string fontFace;
    int pointSize = 0;
    std::vector<DialogControl> controls; // template order, which is the tab order
};

struct IconImage {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int colourCount = 0; // palette entries, 0 when the image has no palette
    QImage image;        // with the AND mask applied as transparency
};

struct IconGroup {
    WORD language = 0;
    std::vector<IconImage> images;
};

struct VersionInfo {
    WORD language = 0;
    WORD fileVersion[4] = {};
    WORD productVersion[4] = {};
    DWORD fileFlagsMask = 0, fileFlags = 0, fileOS = 0, fileType = 0, fileSubtype = 0;
    struct StringTable {
        std::string key; // language and code page, as "040404B0"
        std::vector<std::pair<std::string, std::string>> values;
    };
    std::vector<StringTable> stringTables;
    std::vector<std::pair<WORD, WORD>> translations;

    // The value of key in the table named tableKey, if there is one.
    std::optional<std::string> value(const std::string& tableKey, const std::string& key) const;
};

struct StringResource {
    WORD language = 0;
    std::string text;
};

struct ModuleResources {
    std::map<int, DialogTemplate> dialogs;
    std::map<int, StringResource> strings;
    std::map<int, IconGroup> icons;
    std::optional<VersionInfo> version;
};

// The program's own resources, read at first use; empty when the program was
// linked without a compiled script.
const ModuleResources& moduleResources();

} // namespace afx
