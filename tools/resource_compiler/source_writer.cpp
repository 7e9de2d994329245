/*
 * Turns the resources into the text of one C++ source. Each writer puts out its arrays from the
 * inside to the outside, because an initializer can name only an array declared before it. The
 * names are built from a resource's id or an index, so the line that declares an array and the
 * line that refers to it must spell the name alike. C++ has no arrays of length zero, so an empty
 * list of controls, strings or version values gets no array, and spanOf writes {} where its name
 * would stand. writeSource runs the writers in turn and ends with the section that ties their
 * arrays together.
 */
#include "source_writer.h"

#include <cstdio>
#include <sstream>

namespace rc {

namespace {

// A C++ string literal holding text's bytes exactly; UTF-8 is written as it
// is, so that the generated source reads like the script.
std::string literal(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the test for
        // control characters below; as unsigned it is 195 and is copied unchanged.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char escaped[8];
            // An octal escape ends after three digits, so padding to three keeps a digit that
            // follows in the text out of it: a newline before a 7 becomes \0127, read as \012 and
            // then 7. A hex escape would take in the digits after it.
            std::snprintf(escaped, sizeof escaped, "\\%03o", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string hex(unsigned long value, int digits)
{
    // The widest calls here ask for 8 digits, which take 11 of the 16 bytes with 0x and the
    // terminator. The width is a minimum, filled with zeros: hex(10, 4) gives 0x000A.
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*lX", digits, value);
    return text;
}

// What a span member is given: the array's name, or nothing for an empty list.
std::string spanOf(bool empty, const std::string& array)
{
    return empty ? "{}" : array;
}

void writeDialogs(std::ostream& out, const Resources& r)
{
    for (const auto& [id, d] : r.dialogs) {
        // The dialog still gets its entry in dialogs[] below, with {} for its controls.
        if (d.controls.empty())
            continue;
        out << "const ResourceControl<LinkedData> dialog" << id << "Controls[] = {\n";
        // Designated initializers must follow the order in which the struct declares its members,
        // here and in the other writers, so a member moved in compiled_resources.h has to move
        // here too.
        for (const Control& c : d.controls)
            out << "    {.className = " << literal(c.className) << ", .text = " << literal(c.text) << ", .id = " << c.id
                << ", .x = " << c.x << ", .y = " << c.y << ", .cx = " << c.cx << ", .cy = " << c.cy
                << ", .style = " << hex(c.style, 8) << "},\n";
        out << "};\n\n";
    }
    if (r.dialogs.empty())
        return;
    out << "const ResourceDialog<LinkedData> dialogs[] = {\n";
    for (const auto& [id, d] : r.dialogs)
        out << "    {.id = " << id << ", .language = " << hex(d.language, 4) << ", .x = " << d.x << ", .y = " << d.y
            << ", .cx = " << d.cx << ", .cy = " << d.cy << ",\n     .style = " << hex(d.style, 8)
            << ", .exStyle = " << hex(d.exStyle, 8) << ", .caption = " << literal(d.caption)
            << ", .fontFace = " << literal(d.fontFace) << ", .pointSize = " << d.pointSize
            << ",\n     .controls = " << spanOf(d.controls.empty(), "dialog" + std::to_string(id) + "Controls")
            << "},\n";
    out << "};\n\n";
}

void writeStrings(std::ostream& out, const Resources& r)
{
    if (r.strings.empty())
        return;
    out << "const ResourceString<LinkedData> strings[] = {\n";
    for (const auto& [id, s] : r.strings)
        out << "    {.id = " << id << ", .language = " << hex(s.language, 4) << ", .text = " << literal(s.text)
            << "},\n";
    out << "};\n\n";
}

void writeIcons(std::ostream& out, const Resources& r)
{
    // Three layers, each naming the one before: for icon 5, icon5Image0 holds the bytes of its
    // first image, icon5Images lists its images, and icons refers to that list.
    for (const auto& [id, group] : r.icons) {
        for (std::size_t i = 0; i < group.images.size(); ++i) {
            const IconImage& image = group.images[i];
            out << "const unsigned char icon" << id << "Image" << i << "[] = {";
            // Bytes 0, 16, 32 and so on start a new line, which keeps the lines of a large image
            // short.
            for (std::size_t b = 0; b < image.bytes.size(); ++b)
                out << (b % 16 == 0 ? "\n    " : " ") << hex(image.bytes[b], 2) << ",";
            out << "\n};\n\n";
        }
        out << "const ResourceIconImage<LinkedData> icon" << id << "Images[] = {\n";
        for (std::size_t i = 0; i < group.images.size(); ++i) {
            const IconImage& image = group.images[i];
            out << "    {.width = " << image.width << ", .height = " << image.height
                << ", .bitsPerPixel = " << image.bitsPerPixel << ", .bytes = icon" << id << "Image" << i << "},\n";
        }
        out << "};\n\n";
    }
    if (r.icons.empty())
        return;
    out << "const ResourceIconGroup<LinkedData> icons[] = {\n";
    for (const auto& [id, group] : r.icons)
        out << "    {.id = " << id << ", .language = " << hex(group.language, 4) << ", .images = icon" << id
            << "Images},\n";
    out << "};\n\n";
}

void writeVersion(std::ostream& out, const Version& v)
{
    // t counts the skipped tables too, so the names match those written by the loop below. With
    // table 0 empty and table 1 filled, only versionTable1 is declared, and table 0 is listed with
    // {}.
    for (std::size_t t = 0; t < v.stringTables.size(); ++t) {
        if (v.stringTables[t].values.empty())
            continue;
        out << "const std::pair<const char*, const char*> versionTable" << t << "[] = {\n";
        for (const auto& [key, value] : v.stringTables[t].values)
            out << "    {" << literal(key) << ", " << literal(value) << "},\n";
        out << "};\n\n";
    }
    if (!v.stringTables.empty()) {
        out << "const ResourceVersionTable<LinkedData> versionTables[] = {\n";
        for (std::size_t t = 0; t < v.stringTables.size(); ++t)
            out << "    {.key = " << literal(v.stringTables[t].key)
                << ", .values = " << spanOf(v.stringTables[t].values.empty(), "versionTable" + std::to_string(t))
                << "},\n";
        out << "};\n\n";
    }
    if (!v.translations.empty()) {
        out << "const std::pair<std::uint16_t, std::uint16_t> translations[] = { // language, code page\n";
        for (const auto& [language, codePage] : v.translations)
            out << "    {" << hex(language, 4) << ", " << hex(codePage, 4) << "},\n";
        out << "};\n\n";
    }
    // Taking the array by reference keeps its length in the type, so only arrays of exactly four
    // parts are accepted. The parts 1, 2, 0, 7 become {1, 2, 0, 7}.
    const auto four = [](const Word(&parts)[4]) {
        return "{" + std::to_string(parts[0]) + ", " + std::to_string(parts[1]) + ", " + std::to_string(parts[2]) +
               ", " + std::to_string(parts[3]) + "}";
    };
    out << "const ResourceVersion<LinkedData> version = {\n"
        << "    .id = " << v.id << ", .language = " << hex(v.language, 4) << ",\n"
        << "    .fileVersion = " << four(v.fileVersion) << ", .productVersion = " << four(v.productVersion) << ",\n"
        << "    .fileFlagsMask = " << hex(v.fileFlagsMask, 8) << ", .fileFlags = " << hex(v.fileFlags, 8)
        << ", .fileOS = " << hex(v.fileOS, 8) << ", .fileType = " << hex(v.fileType, 8)
        << ", .fileSubtype = " << hex(v.fileSubtype, 8) << ",\n"
        << "    .stringTables = " << spanOf(v.stringTables.empty(), "versionTables")
        << ", .translations = " << spanOf(v.translations.empty(), "translations") << ",\n};\n\n";
}

} // namespace

std::string writeSource(const Resources& r, const std::string& scriptName)
{
    std::ostringstream out;
    out << "// Compiled by resource-compiler from " << scriptName << ": edit the script, not this file.\n"
        << "#include \"mfc/detail/compiled_resources.h\"\n\n"
        << "namespace {\n\n"
        << "using namespace mfc::detail;\n\n";
    writeDialogs(out, r);
    writeStrings(out, r);
    writeIcons(out, r);
    // The section below makes the same test, so &version is written only when version has been
    // declared.
    if (r.version)
        writeVersion(out, *r.version);
    // The unnamed namespace keeps the arrays local to the generated source. The section stands
    // outside it, because the rest of the program has to link to it by its qualified name.
    out << "} // namespace\n\n"
        << "const mfc::detail::ResourceSection mfc::detail::resourceSection = {\n"
        << "    .dialogs = " << spanOf(r.dialogs.empty(), "dialogs") << ",\n"
        << "    .strings = " << spanOf(r.strings.empty(), "strings") << ",\n"
        << "    .icons = " << spanOf(r.icons.empty(), "icons") << ",\n"
        << "    .version = " << (r.version ? "&version" : "nullptr") << ",\n"
        << "};\n";
    return out.str();
}

} // namespace rc
