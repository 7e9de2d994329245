// The real program under a real X server (run through tests/support/with-xvfb.sh),
// driven by real key and mouse input through xdotool: a file name typed into
// Edit1, Button1 clicked, a real receiver checking the bytes; the status bar as
// it appears on the screen; the window closed as a window manager's close box
// does, and the exit code.
//
// The status text is read off the screen: the program's status bar, grabbed from
// the X server, must equal pixel for pixel the same form's status bar rendered
// in this process by the same layer with "sent done" set (same fonts, same
// style, same server), and differ from it rendered empty.
#include "Unit1.h"
#include "child_process.h"
#include "event_loop.h"
#include "files.h"
#include "qt_test_main.h"
#include "receiver.h"
#include "x_input.h"

#include "os/fd.h"
#include "os/net.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

#include <sys/socket.h>

using namespace testsupport;

namespace {

constexpr std::uint16_t Port = 8686;

void clickAt(const std::string& window, int x, int y)
{
    // No --sync: it waits for motion, and the pointer may stand there already.
    xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
}

QImage rgb(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

// TForm1's status bar, built from the same description in this process, with text set.
QImage statusBarShowing(const char* text)
{
    TForm1* reference = nullptr;
    Application->CreateForm(&reference);
    reference->Widget()->setAttribute(Qt::WA_DontShowOnScreen);
    reference->Widget()->show();
    reference->StatusBar1->SetSimpleText(text);
    QCoreApplication::processEvents();
    QImage image = rgb(reference->StatusBar1->Widget()->grab().toImage());
    delete reference;
    return image;
}

// The program's status bar as the X server shows it now.
QImage statusBarOnScreen(const std::string& window)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return rgb(screen->grabWindow(WId(std::stoul(window)), 0, 434, 688, 19).toImage());
}

TEST(PelloryUnderX, SendsTheTypedFileWhenButton1IsClickedAndShowsSentDone)
{
    TempDir dir;
    std::vector<std::uint8_t> content = patternBytes(70000, 11);
    std::filesystem::path path = dir / "payload.bin";
    writeFile(path, content);
    QImage sentDone = statusBarShowing("sent done");
    QImage empty = statusBarShowing("");
    ASSERT_NE(sentDone, empty);

    ChildProcess pellory({.argv = {PELLORY_PROGRAM}});
    std::string form = findWindow(pellory.pid(), "^-$");
    ASSERT_FALSE(form.empty()) << "no window captioned '-' appeared";
    xdotool({"windowfocus", "--sync", form});

    clickAt(form, 224 + 60, 144 + 10); // into Edit1
    xdotool({"type", "--delay", "5", path.string()});
    clickAt(form, 240 + 37, 328 + 12); // Button1

    Received received = receive();
    EXPECT_TRUE(received.closedBySender);
    EXPECT_EQ(received.bytes, streamOf(content));

    QImage shown;
    bool showsSentDone = pumpUntil([&] { return (shown = statusBarOnScreen(form)) == sentDone; }, 10s);
    EXPECT_TRUE(showsSentDone) << "the status bar does not show \"sent done\"";
    if (!showsSentDone)
        shown.save((dir / "status.png").c_str());

    // Idle again: nothing listens until the next press.
    EXPECT_FALSE(canConnect(Port));
    ASSERT_EQ(runChild({.argv = {SEND_WM_DELETE, form}}).exitCode, 0);
    EXPECT_EQ(pellory.finish().exitCode, 0);
}

TEST(PelloryUnderX, PortTakenShowsTheSocketErrorAndClosingStillExits0)
{
    os::Fd holder = holdPort(Port);
    ASSERT_TRUE(holder.valid());

    ChildProcess pellory({.argv = {PELLORY_PROGRAM}});
    std::string form = findWindow(pellory.pid(), "^-$");
    ASSERT_FALSE(form.empty());
    xdotool({"windowfocus", "--sync", form});
    clickAt(form, 240 + 37, 328 + 12); // Button1

    // The socket error in a box titled with the program's name; Enter presses its OK.
    std::string box = findWindow(pellory.pid(), "^Pellory$", form);
    ASSERT_FALSE(box.empty()) << "no box appeared";
    xdotool({"windowfocus", "--sync", box});
    xdotool({"key", "Return"});
    EXPECT_TRUE(pumpUntil([&] { return windowsNamed(pellory.pid(), "^Pellory$").size() == 1; }, 10s))
        << "the box did not close";

    ASSERT_EQ(runChild({.argv = {SEND_WM_DELETE, form}}).exitCode, 0);
    EXPECT_EQ(pellory.finish().exitCode, 0);
}

} // namespace

// The test itself runs on the private X server, where it looks at the screen.
static const RegisterQtTestProgram program({.start = [] { Application->Initialize(); }, .onRealDisplay = true});
