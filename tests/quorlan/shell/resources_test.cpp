// The resources the program carries inside itself, compiled from its script
// when it was built: dialog 102, string 103, icon 128 and the version block, as
// the framework reads them.
#include "resource.h"

#include "mfc/afxwin.h"
#include "mfc/detail/icons.h"
#include "mfc/detail/module_resources.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

const mfc::detail::ResourceSection& resources()
{
    return mfc::detail::moduleResources();
}

// The value of key in the version block's table named tableKey, if there is one.
std::optional<std::string> versionValue(std::string_view tableKey, std::string_view key)
{
    // The version pointer is used unchecked, so a caller must first assert that it isn't null, as
    // the version test does. Keys are compared as text through string_view, and the first match is
    // returned.
    for (const auto& table : resources().version->stringTables)
        if (table.key == tableKey)
            for (const auto& [k, v] : table.values)
                if (k == key)
                    return v;
    // An absent key gives nullopt, which differs from a key that is there with an empty value.
    return std::nullopt;
}

// 1028 is 0x0404, the same language that opens the version block's table key 040404B0.
constexpr WORD ChineseTaiwan = 1028;
constexpr WORD ChineseMacau = 5124;

} // namespace

// Compares the template's own fields first and then its controls one by one. The position in the
// expected table counts as much as the values do, because the order of the controls is the tab
// order.
TEST(Resources, Dialog102IsTheTemplateWithItsControlsInTabOrder)
{
    const mfc::detail::DialogTemplate* found = mfc::detail::findResource(resources().dialogs, IDD_QUORLAN_DIALOG);
    ASSERT_NE(found, nullptr);
    const mfc::detail::DialogTemplate& d = *found;
    // Holds the constant itself to 102, since the lookup above would follow a changed constant
    // without complaint.
    EXPECT_EQ(IDD_QUORLAN_DIALOG, 102);
    EXPECT_EQ(d.language, ChineseTaiwan);
    EXPECT_EQ(std::tie(d.x, d.y, d.cx, d.cy), std::make_tuple(0, 0, 320, 200));
    EXPECT_EQ(d.style, 0x90C800C0u);
    EXPECT_EQ(d.exStyle, 0x00040000u);
    EXPECT_STREQ(d.caption, "Quorlan");
    EXPECT_STREQ(d.fontFace, "新細明體");
    EXPECT_EQ(d.pointSize, 9);

    // One row for each control, in tab order: the default push button 1001 comes first and the
    // label with id -1 last.
    struct Expected {
        int id;
        const char* className;
        const char* text;
        int x, y, cx, cy;
        DWORD style;
    } expected[] = {
        {1001, "BUTTON", "確定", 85, 139, 50, 14, 0x50010001},
        {2, "BUTTON", "取消", 260, 23, 50, 14, 0x50010000},
        {1000, "EDIT", "", 71, 73, 211, 12, 0x50810080},
        {-1, "STATIC", "Input filename:", 13, 75, 48, 8, 0x50020000},
    };
    // This must be an ASSERT: the loop indexes d.controls by the table's length, and a shorter
    // list would be read past its end.
    ASSERT_EQ(d.controls.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const mfc::detail::DialogControl& c = d.controls[i];
        const Expected& e = expected[i];
        // Names the control's id in a failure, as the checks below are the same for every row.
        SCOPED_TRACE(e.id);
        EXPECT_EQ(c.id, e.id);
        EXPECT_STREQ(c.className, e.className);
        EXPECT_STREQ(c.text, e.text);
        EXPECT_EQ(std::tie(c.x, c.y, c.cx, c.cy), std::tie(e.x, e.y, e.cx, e.cy));
        EXPECT_EQ(c.style, e.style);
    }
}

TEST(Resources, String103IsTheSocketStartUpFailure)
{
    // The buffer's size in bytes is passed on, and the Chinese characters take several bytes each,
    // so the text needs more room than its character count suggests.
    char text[256];
    EXPECT_GT(AfxLoadString(IDP_SOCKETS_INIT_FAILED, text, sizeof text), 0);
    EXPECT_STREQ(text, "Windows sockets 啟始失敗。");
    // The load above goes by the constant and this lookup by the number. With just one string in
    // the table, both can succeed only if the constant is 103.
    ASSERT_NE(mfc::detail::findResource(resources().strings, 103), nullptr);
    EXPECT_EQ(mfc::detail::findResource(resources().strings, 103)->language, ChineseTaiwan);
    // The program's one string; the title string that would rename it is absent.
    EXPECT_EQ(resources().strings.size(), 1u);
    // Zero is the answer for an id with no string, the counterpart of the length above zero for
    // string 103.
    EXPECT_EQ(AfxLoadString(AFX_IDS_APP_TITLE, text, sizeof text), 0);
}

// Checks the icon at three levels: the group as a resource, the images decoded from it, and the
// handle the application hands out.
TEST(Resources, Icon128HoldsTwoSixteenColourImages)
{
    const auto* group = mfc::detail::findResource(resources().icons, IDR_MAINFRAME);
    ASSERT_NE(group, nullptr);
    // The icon's language differs from that of the dialog, the string and the version block, so a
    // change that gives all resources one language fails here.
    EXPECT_EQ(group->language, ChineseMacau);
    const std::vector<mfc::detail::IconImage>& images = mfc::detail::iconImages(IDR_MAINFRAME);
    // The checks after the loop read images[0] and images[1], so the count must be settled first.
    ASSERT_EQ(images.size(), 2u);
    for (const mfc::detail::IconImage& image : images) {
        SCOPED_TRACE(image.width);
        EXPECT_EQ(image.bitsPerPixel, 4);
        EXPECT_EQ(image.colourCount, 16);
        EXPECT_EQ(image.image.size(), QSize(image.width, image.height));
        // A picture, not a blank: some pixels are drawn, some are see-through.
        int opaque = 0;
        // Counts fully opaque pixels only. For the 32 × 32 image the count must lie between 1 and
        // 1023, for the 16 × 16 one between 1 and 255.
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                opaque += qAlpha(image.image.pixel(x, y)) == 255;
        EXPECT_GT(opaque, 0);
        EXPECT_LT(opaque, image.width * image.height);
    }
    // The order is fixed too: the large image comes before the small one.
    EXPECT_EQ(std::make_pair(images[0].width, images[0].height), std::make_pair(32, 32));
    EXPECT_EQ(std::make_pair(images[1].width, images[1].height), std::make_pair(16, 16));

    // Loaded by the application at the large-icon size: the 32 × 32 image, shared.
    HICON icon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(mfc::detail::iconImage(icon)->width, 32);
    // A second load must give the very same handle, not an equal copy.
    EXPECT_EQ(AfxGetApp()->LoadIcon(IDR_MAINFRAME), icon);
}

TEST(Resources, VersionBlockIs1_0_0_1WithItsStrings)
{
    // Both the reference below and versionValue dereference this pointer, so the test stops here
    // if it is null.
    ASSERT_NE(resources().version, nullptr);
    const auto& v = *resources().version;
    EXPECT_EQ(v.language, ChineseTaiwan);
    const WORD version[4] = {1, 0, 0, 1};
    // This form of std::equal takes its length from the first range, so exactly four parts of each
    // version are compared.
    EXPECT_TRUE(std::equal(version, version + 4, v.fileVersion));
    EXPECT_TRUE(std::equal(version, version + 4, v.productVersion));
    EXPECT_EQ(v.fileType, 1u); // application
    EXPECT_EQ(v.fileOS, 4u);   // 32-bit Windows
    ASSERT_EQ(v.stringTables.size(), 1u);
    // The key is the language 0404 followed by the code page 04B0 in hexadecimal; the translation
    // pair below must name the same two numbers.
    EXPECT_STREQ(v.stringTables[0].key, "040404B0");
    EXPECT_EQ(std::vector(v.translations.begin(), v.translations.end()),
              (std::vector<std::pair<WORD, WORD>>{{0x0404, 0x04B0}}));

    // An empty value here still demands that the key exists: versionValue gives an optional
    // holding "" for it, while an absent key gives nullopt and fails the comparison.
    const std::pair<const char*, const char*> strings[] = {
        {"CompanyName", ""},
        {"FileDescription", "Quorlan MFC Application"},
        {"FileVersion", "1, 0, 0, 1"},
        {"InternalName", "Quorlan"},
        {"LegalTrademarks", ""},
        {"OriginalFilename", "Quorlan.EXE"},
        {"ProductName", "Quorlan Application"},
        {"ProductVersion", "1, 0, 0, 1"},
    };
    for (const auto& [key, value] : strings)
        EXPECT_EQ(versionValue("040404B0", key), std::optional<std::string>(value)) << key;
    // The legal notice is the one further string.
    EXPECT_EQ(v.stringTables[0].values.size(), std::size(strings) + 1);
    // value_or turns an absent key into an empty text, so a notice that is absent and one that is
    // blank both fail. With it the table holds nine strings.
    EXPECT_FALSE(versionValue("040404B0", "LegalCopyright").value_or("").empty());
}
