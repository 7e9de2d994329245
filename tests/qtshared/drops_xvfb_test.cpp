// A file dragged from a file manager and dropped on the field of each real
// program, under a real X server (run through tests/support/with-xvfb.sh): the
// drag source of the toolkit offers what a file manager offers, real pointer
// events carry it to the field and release it there, and the field is read
// back as a user copies it.
#include "child_process.h"
#include "desktop_peer.h"
#include "files.h"
#include "qt_test_main.h"
#include "receivewindow.h"
#include "x_input.h"

#include <QLineEdit>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace testsupport;

namespace {

struct Point {
    int x, y;
};

// The window's Save as field, as the same window lays it out in this process
// (same Qt, fonts and server): where it is, and how big the window is.
struct SaveAs {
    Point field;
    int width, height;
};

SaveAs saveAsInWindow()
{
    ReceiveWindow window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    auto* path = window.findChild<QLineEdit*>("path");
    const QPoint centre = path->mapTo(&window, path->rect().center());
    return {{centre.x(), centre.y()}, window.width(), window.height()};
}

struct Program {
    const char* name;
    const char* path;
    const char* window; // its title, as xdotool matches it
    // The field's centre on the screen, for the window where it is.
    std::function<Point(const ScreenRect&)> field;
};

const Program programs[] = {
    // The edit box's rectangle in the dialog template (71, 73, 211, 12) of its
    // client area (320 x 200), in dialog units, which scale both alike.
    {"Quorlan", QUORLAN_PROGRAM, "^Quorlan$",
     [](const ScreenRect& w) {
         return Point{w.x + w.width * (71 + 211 / 2) / 320, w.y + w.height * (73 + 12 / 2) / 200};
     }},
    // Edit1 at (224, 144), 121 x 21 pixels, in the form's description.
    {"Pellory", PELLORY_PROGRAM, "^-$", [](const ScreenRect& w) { return Point{w.x + 224 + 60, w.y + 144 + 10}; }},
    {"ReceiveWindow", RECEIVE_WINDOW_PROGRAM, "^Receive a file$",
     [](const ScreenRect& w) {
         static const SaveAs saveAs = saveAsInWindow();
         EXPECT_EQ(w.width, saveAs.width) << "the window is laid out unlike the one in this process";
         EXPECT_EQ(w.height, saveAs.height) << "the window is laid out unlike the one in this process";
         return Point{w.x + saveAs.field.x, w.y + saveAs.field.y};
     }},
};

// What the field holds before the drop, typed.
const std::string Typed = "kept";

struct Drop {
    const char* name;
    std::function<DragOffer(const TempDir&)> offer;
    const char* ended;                                  // how the drag source learns it ended
    std::function<std::string(const TempDir&)> holding; // what the field holds then
};

// A file whose folder and name have spaces and letters beyond ASCII.
std::filesystem::path droppedFile(const TempDir& dir)
{
    return dir / "été 2024" / "報告 final.txt";
}

const Drop drops[] = {
    {"OneLocalFileGivesItsPath", [](const TempDir& dir) { return fileManagerOffer({fileUri(droppedFile(dir))}); },
     "copy", [](const TempDir& dir) { return droppedFile(dir).string(); }},
    {"TwoFilesAreRefused",
     [](const TempDir& dir) { return fileManagerOffer({fileUri(droppedFile(dir)), fileUri(dir / "other.txt")}); },
     "refused", [](const TempDir&) { return Typed; }},
    {"AWebAddressIsRefused", [](const TempDir&) { return fileManagerOffer({"http://example.com/report.txt"}); },
     "refused", [](const TempDir&) { return Typed; }},
    // Text that names no file is text: the field drops it where it falls,
    // past the end of what it holds.
    {"PlainTextIsDroppedAsText", [](const TempDir&) { return DragOffer{{}, "notes"}; }, "copy",
     [](const TempDir&) { return Typed + "notes"; }},
};

// Named in a failure's message by name, not by their bytes.
void PrintTo(const Program& program, std::ostream* out)
{
    *out << program.name;
}
void PrintTo(const Drop& drop, std::ostream* out)
{
    *out << drop.name;
}

class FileDrop : public ::testing::TestWithParam<std::tuple<Program, Drop>> {};

TEST_P(FileDrop, OnTheProgramsField)
{
    const auto& [program, drop] = GetParam();
    TempDir dir;
    std::filesystem::create_directories(droppedFile(dir).parent_path());
    writeFile(droppedFile(dir), {1, 2, 3});
    writeFile(dir / "other.txt", {4});

    ChildProcess running({.argv = {program.path}, .folder = dir.path()});
    const std::string window = findWindow(running.pid(), program.window);
    ASSERT_FALSE(window.empty()) << "no window appeared";
    const Point field = program.field(windowGeometry(window));
    typeIntoField(window, field.x, field.y, Typed);
    ASSERT_EQ(fieldText(window, field.x, field.y), Typed) << "the point is not the field";

    EXPECT_EQ(dragAndDrop(drop.offer(dir), field.x, field.y), drop.ended);
    EXPECT_EQ(fieldText(window, field.x, field.y), drop.holding(dir));
}

INSTANTIATE_TEST_SUITE_P(Each, FileDrop, ::testing::Combine(::testing::ValuesIn(programs), ::testing::ValuesIn(drops)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

} // namespace

// The test runs on the private X server, where it reads the clipboard.
static const RegisterQtTestProgram program({.onRealDisplay = true});
