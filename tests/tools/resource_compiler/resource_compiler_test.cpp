// The resource compiler on small scripts of its own: what a good script
// compiles to, and every fault named by its file and line, as the build shows it.
#include "files.h"
#include "script_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace {

using testsupport::TempDir;

// Checks the resource compiler at two levels: the first two tests call rc::readScript directly and
// inspect its resources or its error, and the last runs the built command through the shell.
// Scripts are C++ strings written into the fixture's folder, along with the id headers and icon
// files they name, which must be there before the script is read. Icon bytes are assembled in
// memory, so a test can choose the depth or cut the file short. The faults run as a table in one
// shared folder, each case replacing the script of the one before.
void writeText(const std::filesystem::path& path, const std::string& text)
{
    testsupport::writeFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A file that can't be opened reads as an empty string, so a missing output shows up as a failed
// comparison in the caller.
std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Low byte first, as icon files store numbers: 0x1234 becomes 34 12. Bits above the sixteenth are
// dropped.
void put16(std::vector<std::uint8_t>& out, unsigned v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}
// The low half goes first, which keeps the whole number little-endian: 40 becomes 28 00 00 00.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

struct IconSpec {
    int size; // square
    // Bits per pixel. Depths up to 8 get a palette in iconFile, deeper ones none.
    int bits;
};

// An icon file with one uncompressed bitmap per image description; cut drops bytes from its end.
std::vector<std::uint8_t> iconFile(const std::vector<IconSpec>& specs, std::size_t cut = 0)
{
    // The bitmaps are built before the directory, because each directory entry states its image's
    // length and offset.
    std::vector<std::vector<std::uint8_t>> images;
    for (const IconSpec& s : specs) {
        std::vector<std::uint8_t> dib;
        put32(dib, 40);
        put32(dib, std::uint32_t(s.size));
        // An icon's bitmap header gives twice the real height, since the colour rows and the mask
        // rows count as one stack.
        put32(dib, std::uint32_t(s.size * 2));
        put16(dib, 1);
        put16(dib, unsigned(s.bits));
        for (int i = 0; i < 6; ++i)
            put32(dib, 0); // no compression, sizes and palette counts left to their defaults
        // Four bytes for each palette colour: 4 bits give 16 colours and 64 bytes, while 16 bits
        // give no palette.
        const std::size_t palette = s.bits <= 8 ? (std::size_t(1) << s.bits) * 4 : 0;
        // Rows are padded to whole 32-bit units. At 16 pixels and 4 bits a row is 64 bits, so 8
        // bytes; the one-bit mask row needs 16 bits and is padded to 4 bytes.
        const std::size_t colourRow = std::size_t((s.size * s.bits + 31) / 32 * 4);
        const std::size_t maskRow = std::size_t((s.size + 31) / 32 * 4);
        // All pixels are zero; only the length matters. A 16-pixel, 4-bit image comes to 40 + 64 +
        // (8 + 4) * 16 = 296 bytes, and a 32-pixel one to 744.
        dib.resize(dib.size() + palette + (colourRow + maskRow) * std::size_t(s.size), 0);
        images.push_back(std::move(dib));
    }
    std::vector<std::uint8_t> file;
    // The file header: a reserved zero, type 1 for icons, then the number of images.
    put16(file, 0);
    put16(file, 1);
    put16(file, unsigned(specs.size()));
    // Image data starts after the 6-byte header and a 16-byte entry for each image. With the 32
    // and 16 pixel pair the first image is at 38 and the second at 38 + 744 = 782.
    std::uint32_t offset = std::uint32_t(6 + 16 * specs.size());
    for (std::size_t i = 0; i < specs.size(); ++i) {
        file.push_back(std::uint8_t(specs[i].size));
        file.push_back(std::uint8_t(specs[i].size));
        // The colour count byte: 16 for 4-bit images, 0 for the other depths.
        file.push_back(specs[i].bits == 4 ? 16 : 0);
        file.push_back(0);
        put16(file, 1);
        put16(file, unsigned(specs[i].bits));
        put32(file, std::uint32_t(images[i].size()));
        put32(file, offset);
        offset += std::uint32_t(images[i].size());
    }
    for (const auto& image : images)
        file.insert(file.end(), image.begin(), image.end());
    // The directory still states the full lengths, so a cut of 1 leaves the last image one byte
    // short of its entry. cut must not exceed the file's size, as the unsigned subtraction would
    // wrap.
    file.resize(file.size() - cut);
    return file;
}

// The script that every good-case assertion reads: ids from a header of their
// own, two languages, each statement in the forms the compiler accepts.
constexpr const char* goodScript = R"(/* A comment that spans
   two lines */ // and one to the end of the line
#include "ids.h"
#include "afxres.h"
#pragma code_page(65001)

LANGUAGE LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL

IDD_MAIN DIALOGEX 0, 0, 320, 200
STYLE DS_MODALFRAME | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU
EXSTYLE WS_EX_APPWINDOW
CAPTION "Say ""hi"""
FONT 9, "新細明體"
BEGIN
    DEFPUSHBUTTON   "確定",IDC_SEND,85,139,50,14
    PUSHBUTTON      "取消",IDCANCEL,260,23,50,14,WS_DISABLED
    EDITTEXT        IDC_NAME,71,73,211,12,ES_AUTOHSCROLL | ES_READONLY
    LTEXT           "Input filename:",IDC_STATIC,13,75,48,8
END

IDD_BARE DIALOGEX 1, 2, 30, 40
BEGIN
END

STRINGTABLE
BEGIN
    IDS_ONE "first\tline\nsecond"
    IDS_TWO, "cut\0here"
END

VS_VERSION_INFO VERSIONINFO
 FILEVERSION 1,2,3,4
 PRODUCTVERSION 5,6,7,8
 FILEFLAGSMASK 0x3fL
 FILEOS 0x4L
 FILETYPE 0x1L
BEGIN
    BLOCK "StringFileInfo"
    BEGIN
        BLOCK "040404B0"
        BEGIN
            VALUE "CompanyName", "\0"
            VALUE "ProductName", "Quorlan Application\0"
        END
    END
    BLOCK "VarFileInfo"
    BEGIN
        VALUE "Translation", 0x404, 1200
    END
END

LANGUAGE LANG_CHINESE, SUBLANG_CHINESE_MACAU
IDR_ICON ICON DISCARDABLE "res\\app.ico"
)";

// Decimal and hexadecimal values are mixed on purpose of coverage: 0x68 must come out as string
// 104. IDCANCEL and IDC_STATIC are absent because including afxres.h is what makes them known.
constexpr const char* goodIds = R"(// ids
#define IDD_MAIN  102
#define IDD_BARE  7
#define IDS_ONE   103
#define IDS_TWO   0x68
#define IDR_ICON  128
#define IDC_NAME  1000
#define IDC_SEND  1001
)";

// The icon the scripts name as "res\\app.ico", in the folder they are in.
void writeIcon(const std::filesystem::path& dir, const std::vector<std::uint8_t>& bytes)
{
    // A folder that already exists is no error, so several fault cases can write their icon into
    // the same one.
    std::filesystem::create_directories(dir / "res");
    testsupport::writeFile(dir / "res" / "app.ico", bytes);
}

// Each test gets a fixture object of its own and so its own folder, but the cases looped over
// inside one test share it.
class ResourceCompiler : public ::testing::Test {
protected:
    // Writing under the same name replaces the earlier script, and the returned path is what the
    // compiler is given.
    std::filesystem::path script(const std::string& text, const std::string& name = "app.rc")
    {
        writeText(dir / name, text);
        return dir / name;
    }
    void icon(const std::vector<std::uint8_t>& bytes) { writeIcon(dir.path(), bytes); }

    TempDir dir;
};

TEST_F(ResourceCompiler, CompilesEveryStatementTheScriptUses)
{
    // Only ids.h is written. No afxres.h exists in the folder, and the list of files read at the
    // end of this test doesn't name one.
    writeText(dir / "ids.h", goodIds);
    icon(iconFile({{32, 4}, {16, 4}}));
    const rc::ScriptResult result = rc::readScript(script(goodScript));
    // Stops here on failure, since the next line dereferences the result.
    ASSERT_TRUE(result.resources) << result.error;
    const rc::Resources& r = *result.resources;
    // A language id is the sublanguage shifted left by 10 bits, plus the primary language. Chinese
    // is 4, so sublanguage 1 gives 0x0404 and sublanguage 5 gives 0x1404.
    constexpr rc::Word taiwan = 0x0404, macau = 0x1404;

    const rc::Dialog& main = r.dialogs.at(102);
    EXPECT_EQ(main.language, taiwan);
    EXPECT_EQ(std::tie(main.x, main.y, main.cx, main.cy), std::make_tuple(0, 0, 320, 200));
    EXPECT_EQ(main.style, 0x90C800C0u); // FONT adds DS_SETFONT
    EXPECT_EQ(main.exStyle, 0x00040000u);
    EXPECT_EQ(main.caption, "Say \"hi\"");
    EXPECT_EQ(main.fontFace, "新細明體");
    EXPECT_EQ(main.pointSize, 9);
    struct Expected {
        const char* className;
        const char* text;
        int id;
        int x, y, cx, cy;
        // The whole style, including what the statement adds by itself. The EDITTEXT line names
        // only 0x80 and 0x800; child, visible, border and tab stop make up the rest of 0x50810880.
        rc::Dword style;
    } expected[] = {
        {"BUTTON", "確定", 1001, 85, 139, 50, 14, 0x50010001},
        {"BUTTON", "取消", 2, 260, 23, 50, 14, 0x58010000}, // WS_DISABLED added to the defaults
        {"EDIT", "", 1000, 71, 73, 211, 12, 0x50810880},
        {"STATIC", "Input filename:", -1, 13, 75, 48, 8, 0x50020000},
    };
    // The loop indexes the controls by the expected count, so a shorter list must end the test
    // first.
    ASSERT_EQ(main.controls.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const rc::Control& c = main.controls[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(e.id);
        EXPECT_EQ(c.className, e.className);
        EXPECT_EQ(c.text, e.text);
        EXPECT_EQ(c.id, e.id);
        EXPECT_EQ(std::tie(c.x, c.y, c.cx, c.cy), std::tie(e.x, e.y, e.cx, e.cy));
        EXPECT_EQ(c.style, e.style);
    }
    // No STYLE: the default popup with border and system menu; no caption, no font.
    EXPECT_EQ(r.dialogs.at(7).style, 0x80880000u);
    EXPECT_TRUE(r.dialogs.at(7).controls.empty());

    // goodScript is a raw string, so the compiler sees a backslash and a letter and must turn them
    // into the real tab and newline expected here.
    EXPECT_EQ(r.strings.at(103).text, "first\tline\nsecond");
    EXPECT_EQ(r.strings.at(104).text, "cut"); // a string ends at its first zero
    EXPECT_EQ(r.strings.at(104).language, taiwan);

    const rc::IconGroup& group = r.icons.at(128);
    // A LANGUAGE statement holds until the next one: the icon follows the second, everything above
    // it the first.
    EXPECT_EQ(group.language, macau);
    ASSERT_EQ(group.images.size(), 2u);
    EXPECT_EQ(std::tie(group.images[0].width, group.images[0].bitsPerPixel), std::make_tuple(32, 4));
    EXPECT_EQ(std::tie(group.images[1].width, group.images[1].height), std::make_tuple(16, 16));
    // Each image keeps its own bytes: header, 16-colour palette, colours and mask.
    EXPECT_EQ(group.images[1].bytes.size(), 40u + 64 + (8 + 4) * 16);

    ASSERT_TRUE(r.version);
    const rc::Version& v = *r.version;
    EXPECT_EQ(v.id, 1);
    EXPECT_EQ(v.language, taiwan);
    // The four words are copied into a vector so that their values are compared and printed, not
    // their address.
    EXPECT_EQ(std::vector<rc::Word>(v.fileVersion, v.fileVersion + 4), (std::vector<rc::Word>{1, 2, 3, 4}));
    EXPECT_EQ(std::vector<rc::Word>(v.productVersion, v.productVersion + 4), (std::vector<rc::Word>{5, 6, 7, 8}));
    // The script has no FILEFLAGS line, so the flags are 0. The L suffix on the other numbers is
    // accepted.
    EXPECT_EQ(std::tie(v.fileFlagsMask, v.fileFlags, v.fileOS, v.fileType), std::make_tuple(0x3Fu, 0u, 4u, 1u));
    ASSERT_EQ(v.stringTables.size(), 1u);
    EXPECT_EQ(v.stringTables[0].key, "040404B0");
    using Values = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(v.stringTables[0].values, (Values{{"CompanyName", ""}, {"ProductName", "Quorlan Application"}}));
    // The script writes the second number in decimal: 1200 is 0x04B0, the same value as the last
    // four digits of the table's key.
    EXPECT_EQ(v.translations, (std::vector<std::pair<rc::Word, rc::Word>>{{0x0404, 0x04B0}}));

    // What the build must watch: the script, the id header and the icon.
    EXPECT_EQ(result.filesRead,
              (std::vector<std::filesystem::path>{dir / "app.rc", dir / "ids.h", dir / "res" / "app.ico"}));
}

// Each fault fails the compile with the file and line where it is, as
// "file:line: error: what". Most scripts start with the usual two lines.
TEST_F(ResourceCompiler, NamesEveryFaultByFileAndLine)
{
    const std::string head = "#include \"afxres.h\"\n#pragma code_page(65001)\n";
    const std::string dialog = head + "1 DIALOGEX 0, 0, 100, 50\nBEGIN\n"; // lines 3 and 4
    struct Fault {
        const char* name;
        std::string script;
        const char* file; // "app.rc" or a file it includes
        int line;
        // Part of the message, looked for anywhere in the error, so the wording around it may
        // change.
        const char* says;
        // What the script reads besides itself, written into its folder first.
        void (*setup)(const std::filesystem::path& dir) = nullptr;
    } faults[] = {
        // Controls and styles the dialog host would draw as something else.
        {"check box", dialog + " CHECKBOX \"x\",5,0,0,9,9\nEND\n", "app.rc", 5, "draws only"},
        {"radio button", dialog + " RADIOBUTTON \"x\",5,0,0,9,9\nEND\n", "app.rc", 5, "draws only"},
        {"group box", dialog + " GROUPBOX \"x\",5,0,0,9,9\nEND\n", "app.rc", 5, "draws only"},
        {"edit style on a button", dialog + " PUSHBUTTON \"x\",5,0,0,9,9,\n  ES_AUTOHSCROLL\nEND\n", "app.rc", 6,
         "PUSHBUTTON style bits 0x80 are not drawn"},
        {"numeric multi-line edit", dialog + " EDITTEXT 5,0,0,9,9,ES_AUTOHSCROLL | 0x4\nEND\n", "app.rc", 5,
         "EDITTEXT style bits 0x4 are not drawn"},
        {"edit that does not scroll", dialog + " EDITTEXT 5,0,0,9,9\nEND\n", "app.rc", 5,
         "EDITTEXT without style bits 0x80"},
        {"label in the tab order", dialog + " LTEXT \"x\",5,0,0,9,9,WS_TABSTOP\nEND\n", "app.rc", 5,
         "LTEXT style bits 0x10000 are not drawn"},
        {"child dialog", head + "1 DIALOGEX 0,0,9,9\nSTYLE WS_POPUP | 0x40000000\nBEGIN\nEND\n", "app.rc", 4,
         "dialog style bits 0x40000000 are not drawn"},
        {"style name not known", dialog + " EDITTEXT 5,0,0,9,9,ES_MULTILINE\nEND\n", "app.rc", 5,
         "unknown name ES_MULTILINE"},
        {"old dialog form", head + "1 DIALOG 0,0,9,9\nBEGIN\nEND\n", "app.rc", 3,
         "DIALOG resources are not compiled here"},
        // Names and numbers.
        {"control id not defined", dialog + " LTEXT \"x\",IDC_NOWHERE,0,0,9,9\nEND\n", "app.rc", 5,
         "unknown name IDC_NOWHERE"},
        {"resource id not defined", head + "\n\nIDD_NOPE DIALOGEX 0,0,9,9\nBEGIN\nEND\n", "app.rc", 5,
         "unknown name IDD_NOPE"},
        {"number too large", head + "STRINGTABLE\nBEGIN\n 0x100000000 \"x\"\nEND\n", "app.rc", 5,
         "does not fit in 32 bits"},
        {"string id twice", head + "STRINGTABLE\nBEGIN\n 5 \"x\"\n 5 \"y\"\nEND\n", "app.rc", 6,
         "string 5 defined twice"},
        // Text.
        {"string not closed", dialog + " LTEXT \"open,5,0,0,9,9\nEND\n", "app.rc", 5, "string not closed"},
        {"unknown escape", head + "STRINGTABLE\nBEGIN\n 5 \"a\\qb\"\nEND\n", "app.rc", 5, "unknown escape \\q"},
        {"missing END", dialog + " LTEXT \"x\",5,0,0,9,9\n", "app.rc", 5, "expected END before the end of the file"},
        {"comment not closed", head + "/* from here\n\n", "app.rc", 3, "comment not closed"},
        {"text before the code page",
         "#include \"afxres.h\"\nSTRINGTABLE\nBEGIN\n 5 \"確定\"\nEND\n#pragma code_page(65001)\n", "app.rc", 4,
         "before #pragma code_page(65001)"},
        {"another code page", "#include \"afxres.h\"\n#pragma code_page(950)\n", "app.rc", 2, "code page 950"},
        // The preprocessor reads includes, the code page and #define only.
        {"conditional", head + "#ifdef X\n#endif\n", "app.rc", 3, "#ifdef is not read"},
        {"afxres.h not included",
         "#pragma code_page(65001)\n1 DIALOGEX 0,0,9,9\nBEGIN\n LTEXT \"x\",IDC_STATIC,0,0,9,9\nEND\n", "app.rc", 4,
         "IDC_STATIC comes from afxres.h"},
        {"code in the id header", head + "#include \"ids.h\"\n", "ids.h", 2, "holds only #define lines",
         [](const std::filesystem::path& dir) { writeText(dir / "ids.h", "#define IDD_X 7\nIDD_X DIALOGEX\n"); }},
        {"id redefined", head + "#include \"ids.h\"\n", "ids.h", 3, "IDD_X redefined as 8, was 7",
         [](const std::filesystem::path& dir) {
             writeText(dir / "ids.h", "#define IDD_X 7\n#define IDD_X 7\n#define IDD_X 8\n");
         }},
        {"id header missing", head + "\n\n#include \"nowhere.h\"\n", "app.rc", 5, "cannot read"},
        // The icon's file, at the ICON statement's line.
        {"icon file missing", head + "\n1 ICON \"res\\\\gone.ico\"\n", "app.rc", 4, "cannot read icon res/gone.ico"},
        {"icon of 16 bits a pixel", head + "\n1 ICON \"res\\\\app.ico\"\n", "app.rc", 4, "image 1: 16-bit bitmap",
         [](const std::filesystem::path& dir) { writeIcon(dir, iconFile({{16, 16}})); }},
        {"icon image cut short", head + "\n1 ICON \"res\\\\app.ico\"\n", "app.rc", 4,
         "image 2: runs past the end of the file",
         [](const std::filesystem::path& dir) { writeIcon(dir, iconFile({{32, 4}, {16, 4}}, 1)); }},
    };
    // Files written by one case stay for the later ones. The missing-file cases therefore use
    // names that no case writes, nowhere.h and gone.ico.
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        if (f.setup)
            f.setup(dir.path());
        const rc::ScriptResult result = rc::readScript(script(f.script));
        // A script that compiles ends the whole test here, and the cases after it don't run.
        ASSERT_FALSE(result.resources);
        const std::string where = (dir / f.file).string() + ":" + std::to_string(f.line) + ": error: ";
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // error begins with the place.
        EXPECT_EQ(result.error.rfind(where, 0), 0u) << result.error;
        EXPECT_NE(result.error.find(f.says), std::string::npos) << result.error;
    }
}

// The command as the build runs it: a faulty script fails with its message on
// standard error and writes no source; a good one writes the source and the
// list of files the build must watch.
TEST_F(ResourceCompiler, TheCommandFailsTheBuildOnAFaultAndWritesNothing)
{
    // Both runs write to the same out.cpp, out.d and stderr files, so each run's output has to be
    // checked with the other in mind.
    const auto run = [&](const std::filesystem::path& rcFile) {
        // RESOURCE_COMPILER must be a string literal to join its neighbours. A compiler that hangs
        // is stopped after 60 seconds, and timeout then exits with 124, which neither expectation
        // accepts.
        const std::string command = "timeout 60 " RESOURCE_COMPILER " " + rcFile.string() + " " +
                                    (dir / "out.cpp").string() + " " + (dir / "out.d").string() + " 2>" +
                                    (dir / "stderr").string();
        const int status = std::system(command.c_str());
        // Real exit codes are 0 to 255, so -1 can't be mistaken for one when the command didn't
        // exit normally.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };

    const auto bad = script("#include \"afxres.h\"\n\nSTRINGTABLE\nBEGIN\n 5 \"x\"\n 6 missing\nEND\n", "bad.rc");
    EXPECT_EQ(run(bad), 1);
    // Compares all of standard error, so a second message or any extra output fails too.
    EXPECT_EQ(readText(dir / "stderr"), bad.string() + ":6: error: expected a string, found 'missing'\n");
    // Must come before the good run below, which creates this same file.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.cpp"));

    writeText(dir / "ids.h", "#define IDS_X 5\n");
    const auto good =
        script("#include \"ids.h\"\n#include \"afxres.h\"\nSTRINGTABLE\nBEGIN\n IDS_X \"x\"\nEND\n", "good.rc");
    EXPECT_EQ(run(good), 0) << readText(dir / "stderr");
    const std::string source = readText(dir / "out.cpp");
    // With no LANGUAGE statement the string's language is 0. The match is on exact generated text,
    // so a change in its spacing or field order fails here.
    EXPECT_NE(source.find("{.id = 5, .language = 0x0000, .text = \"x\"}"), std::string::npos) << source;
    EXPECT_NE(source.find(".version = nullptr"), std::string::npos) << source;
    // One make-style rule: the generated source, then the script and the header it includes.
    // afxres.h is included too but isn't listed.
    EXPECT_EQ(readText(dir / "out.d"),
              (dir / "out.cpp").string() + ": " + good.string() + " " + (dir / "ids.h").string() + "\n");
}

} // namespace
