// The receiving window under a real X server (run through
// tests/support/with-xvfb.sh), driven by real key input through xdotool: the
// sender, port and path typed, Enter pressed. The dialog edition's transfer
// routine sends a real file; a sender that falls silent mid-file catches the
// window in the middle of one, for Escape and for the window's close box.
#include "SendFileToRemoteRecipient.h"
#include "child_process.h"
#include "event_loop.h"
#include "files.h"
#include "qt_test_main.h"
#include "receiver_harness.h"
#include "receivewindow.h"
#include "user_input.h"
#include "x_input.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWindow>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace testsupport;
using receivertest::namesIn;
using namespace windowtest;

namespace {

constexpr std::uint64_t MiB = 1 << 20;

// A sender that announces 64 MiB, sends half, and then falls silent: the
// half is handed over only once most of it has been read, past every buffer.
receivertest::Sender senderStoppingHalfway()
{
    return receivertest::Sender({{receivertest::streamBytes(64 * MiB, receivertest::Bytes(32 * MiB, 0x5a))},
                                 0ms,
                                 receivertest::Sender::Ending::StaySilent});
}

class WindowUnderX : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.show();
        ASSERT_TRUE(pumpUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    }

    QString status() const { return window.findChild<QLabel*>("status")->text(); }
    QProgressBar* bar() const { return window.findChild<QProgressBar*>("bar"); }
    bool ready() const { return window.findChild<QPushButton*>("receive")->isEnabled(); }

    TempDir dir;
    ReceiveWindow window;
};

TEST_F(WindowUnderX, ReceivesWhatTheDialogEditionSendsAndShowsItsSha256)
{
    const std::filesystem::path payload = dir / "payload.bin", received = dir / "received.bin";
    const std::vector<std::uint8_t> content = patternBytes(64 * MiB, 7);
    writeFile(payload, content);
    const std::string sha256 = sha256sumOf(payload);

    typeRequest(windowOf(window), 8686, received);
    ASSERT_TRUE(pumpUntil([&] { return status().startsWith("Waiting for 127.0.0.1"); })) << status().toStdString();
    // The window keeps trying until the sender listens; the routine holds this
    // thread until it has sent the file, while the window's events go on.
    SendFileToRemoteRecipient(CString(payload.c_str()));

    ASSERT_TRUE(pumpUntil([&] { return ready(); }, 60s)) << status().toStdString();
    EXPECT_EQ(status().toStdString(), "Finished. Received 67108864 bytes into " + received.string());
    EXPECT_EQ(bar()->value(), bar()->maximum());
    EXPECT_EQ(window.findChild<QLineEdit*>("sha256")->text().toStdString(), sha256);
    EXPECT_EQ(readFile(received), content);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"payload.bin", "received.bin"}));

    // Copy, through its mnemonic, puts the digest on the clipboard.
    xdotool({"key", "alt+o"});
    EXPECT_TRUE(pumpUntil([&] { return QGuiApplication::clipboard()->text().toStdString() == sha256; }, 10s));
}

TEST_F(WindowUnderX, EscapeMidTransferLeavesNothingAndTheWindowIsReadyAgain)
{
    receivertest::Sender sender = senderStoppingHalfway();
    typeRequest(windowOf(window), sender.port(), dir / "received.bin");
    ASSERT_TRUE(pumpUntil([&] { return sender.waitSent(0ms) && bar()->value() > 0; }, 30s)) << status().toStdString();
    EXPECT_TRUE(status().startsWith("Receiving received.bin")) << status().toStdString();

    xdotool({"key", "Escape"});
    ASSERT_TRUE(pumpUntil([&] { return ready(); })) << status().toStdString();
    EXPECT_TRUE(status().startsWith("Cancelled")) << status().toStdString();
    EXPECT_TRUE(namesIn(dir.path()).empty());
    EXPECT_TRUE(window.findChild<QComboBox*>("sender")->isEnabled());
}

TEST(ProgramUnderX, ClosingTheWindowMidTransferEndsTheProgramAndLeavesNothing)
{
    TempDir dir, runtime;
    receivertest::Sender sender = senderStoppingHalfway();
    // A desktop session's runtime folder, as Qt expects one (else it warns).
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
    // Standard error must stay empty: under the sanitizers, the leak checker's
    // list of the suppressions it used is left out of it too.
    const char* leakOptions = std::getenv("LSAN_OPTIONS");
    ChildProcess program(
        {.argv = {RECEIVE_WINDOW_PROGRAM},
         .environment = {{"XDG_RUNTIME_DIR", runtime.path().string()},
                         {"LSAN_OPTIONS", std::string(leakOptions ? leakOptions : "") + ":print_suppressions=0"}}});
    const std::string window = findWindow(program.pid(), "^Receive a file$");
    ASSERT_FALSE(window.empty()) << "no window appeared";
    typeRequest(window, sender.port(), dir / "received.bin");
    ASSERT_TRUE(sender.waitSent(30s));

    ASSERT_EQ(runChild({.argv = {SEND_WM_DELETE, window}}).exitCode, 0);
    const ChildOutcome end = program.finish();
    EXPECT_EQ(end.exitCode, 0) << end.err;
    EXPECT_EQ(end.err, "");
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

} // namespace

// The test itself runs on the private X server, where the window it drives is shown.
static const RegisterQtTestProgram program({.onRealDisplay = true});
