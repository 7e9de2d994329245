// The layout of the program's compiled resources, in one place for both sides:
// the resource compiler (tools/resource_compiler) reads the script into these
// records and writes them out as constants the program links, and the framework
// reads those constants as they are. Only the standard library is included
// here, so that the compiler takes this header and nothing else of the framework.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace mfc::detail {

// How a record holds its text and its lists: the compiler's records own them;
// the linked ones are constants.
struct OwnedData {
    using Text = std::string;
    template <class T>
    using List = std::vector<T>;
};
struct LinkedData {
    using Text = const char*;
    template <class T>
    using List = std::span<const T>;
};

template <class Data>
struct ResourceControl {
    typename Data::Text className{}; // "BUTTON", "EDIT" or "STATIC": the kinds the dialog host draws
    typename Data::Text text{};
    int id = 0;
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units
    std::uint32_t style = 0;
};

template <class Data>
struct ResourceDialog {
    int id = 0;
    std::uint16_t language = 0;
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    typename Data::Text caption{};
    typename Data::Text fontFace{};
    int pointSize = 0;
    typename Data::template List<ResourceControl<Data>> controls{}; // script order, which is the tab order
};

template <class Data>
struct ResourceString {
    int id = 0;
    std::uint16_t language = 0;
    typename Data::Text text{};
};

// One image of an icon group: its bytes as the icon file holds them (a bitmap
// with its mask, or a PNG), and what its header says. The framework decodes the
// bytes when the program starts.
template <class Data>
struct ResourceIconImage {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    typename Data::template List<unsigned char> bytes{};
};

template <class Data>
struct ResourceIconGroup {
    int id = 0;
    std::uint16_t language = 0;
    typename Data::template List<ResourceIconImage<Data>> images{};
};

template <class Data>
struct ResourceVersionTable {
    typename Data::Text key{}; // language and code page in hex, as "040404B0"
    typename Data::template List<std::pair<typename Data::Text, typename Data::Text>> values{};
};

template <class Data>
struct ResourceVersion {
    int id = 0;
    std::uint16_t language = 0;
    std::uint16_t fileVersion[4] = {};
    std::uint16_t productVersion[4] = {};
    std::uint32_t fileFlagsMask = 0, fileFlags = 0, fileOS = 0, fileType = 0, fileSubtype = 0;
    typename Data::template List<ResourceVersionTable<Data>> stringTables{};
    typename Data::template List<std::pair<std::uint16_t, std::uint16_t>> translations{}; // language, code page
};

// What a compiled script defines: every resource of the program, each kind in
// the order of its ids.
struct ResourceSection {
    std::span<const ResourceDialog<LinkedData>> dialogs;
    std::span<const ResourceString<LinkedData>> strings;
    std::span<const ResourceIconGroup<LinkedData>> icons;
    const ResourceVersion<LinkedData>* version; // null when the script has none
};

// Defined by the compiled script; a program linked without one has none.
extern const ResourceSection resourceSection;

} // namespace mfc::detail
