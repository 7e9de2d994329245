// The receiving window under a real X server (run through
// tests/support/with-xvfb.sh), driven by real key input through xdotool: the
// sender, port and path typed, Enter pressed. The dialog edition's transfer
// routine sends a real file; a sender that falls silent mid-file catches the
// window in the middle of one, for Escape and for the window's close box.
#include "SendFileToRemoteRecipient.h"
#include "child_process.h"
#include "event_loop.h"
#include "files.h"
#include "held_sync.h"
#include "qt_test_main.h"
#include "receive_window_input.h"
#include "receiver_harness.h"
#include "receivewindow.h"
#include "sha256.h"
#include "translations.h"
#include "unanswered_host.h"
#include "x_input.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <csignal>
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

// The real program as a desktop session starts it: with a runtime folder of
// its own, as Qt expects one (else it warns), and with standard error that
// stays empty under the sanitizers too (the leak checker's list of the
// suppressions it used left out).
ChildProcess::Setup programStartedIn(const TempDir& runtime)
{
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
    const char* leakOptions = std::getenv("LSAN_OPTIONS");
    return {.argv = {RECEIVE_WINDOW_PROGRAM},
            .environment = {{"XDG_RUNTIME_DIR", runtime.path().string()},
                            {"LSAN_OPTIONS", std::string(leakOptions ? leakOptions : "") + ":print_suppressions=0"}}};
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
    const std::string sha256 = sha256OfFile(payload);

    typeRequest(windowOf(window), 8686, received);
    ASSERT_TRUE(pumpUntil([&] { return status().startsWith("Waiting for 127.0.0.1"); })) << status().toStdString();
    // The window keeps trying until the sender listens; the routine holds this
    // thread until it has sent the file, while the window's events go on.
    SendFileToRemoteRecipient(CString(payload.c_str()));

    ASSERT_TRUE(pumpUntil([&] { return ready(); }, 60s)) << status().toStdString();
    EXPECT_EQ(status().toStdString(), "Finished. Received 64.0 MiB (67,108,864 bytes) into " + received.string());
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

// Escape while the whole file is being made durable, which takes seconds on a
// slow disk: the rate and time left go at once, not when the end comes, and
// nothing is kept.
TEST_F(WindowUnderX, EscapeClearsTheRateAndTimeLeftAtOnce)
{
    testsupport::HeldSyncs syncs;
    receivertest::Sender sender({{receivertest::streamBytes(3, {1, 2, 3})}});
    typeRequest(windowOf(window), sender.port(), dir / "received.bin");
    auto* rate = window.findChild<QLabel*>("rate");
    ASSERT_TRUE(pumpUntil([&] { return syncs.held() && rate->text().endsWith(" left"); }, 20s))
        << status().toStdString() << " / " << rate->text().toStdString();

    xdotool({"key", "Escape"});
    ASSERT_TRUE(pumpUntil([&] { return status() == QStringLiteral("Cancelling…"); })) << status().toStdString();
    pumpFor(300ms); // three redraws, were the progress still drawn
    EXPECT_EQ(rate->text().toStdString(), "");
    EXPECT_EQ(status().toStdString(), "Cancelling…");
    syncs.release();
    ASSERT_TRUE(pumpUntil([&] { return ready(); })) << status().toStdString();
    EXPECT_TRUE(status().startsWith("Cancelled")) << status().toStdString();
    EXPECT_EQ(rate->text().toStdString(), "");
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

// The whole file has arrived and its name turns out taken by another program:
// it is kept under a free name beside it that the folder can hold, however near
// the folder's limit the name is, and Finished says where.
TEST_F(WindowUnderX, FinishedSaysWhereAWholeFileWhoseNameWasTakenIsKept)
{
    auto repeated = [](const std::string& piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    const std::string zh = "\xe6\xaa\x94"; // 檔, three bytes
    struct Case {
        std::string name; // of 253 bytes, but for the last
        std::string kept;
    } cases[] = {
        {repeated("x", 249) + ".bin", repeated("x", 247) + " (2).bin"},
        {repeated(zh, 83) + ".bin", repeated(zh, 82) + " (2).bin"},
        {".profile", ".profile (2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        const std::filesystem::path asked = dir / c.name, kept = dir / c.kept;
        receivertest::Sender late({{receivertest::streamBytes(3, {1, 2, 3})}}, false);
        fillRequest(window, QStringLiteral("127.0.0.1"), late.port(), asked);
        window.findChild<QCheckBox*>("wait")->setChecked(true);
        window.findChild<QComboBox*>("sender")->setFocus();
        xdotool({"windowfocus", "--sync", windowOf(window)});
        xdotool({"key", "Return"});
        // The hidden file is there once the path is checked: someone else takes the name now.
        ASSERT_TRUE(pumpUntil([&] { return namesIn(dir.path()).size() == 1; })) << status().toStdString();
        writeFile(asked, {7});
        late.listen();

        ASSERT_TRUE(pumpUntil([&] { return ready() && !status().startsWith("Waiting"); })) << status().toStdString();
        EXPECT_EQ(status().toStdString(), "Finished. Received 3 bytes into " + kept.string() + ", since " +
                                              asked.string() + " appeared while receiving.");
        EXPECT_EQ(readFile(kept), (std::vector<std::uint8_t>{1, 2, 3}));
        EXPECT_EQ(readFile(asked), (std::vector<std::uint8_t>{7}));
        EXPECT_EQ(namesIn(dir.path()).size(), 2u);
        std::filesystem::remove(asked);
        std::filesystem::remove(kept);
    }
}

// A host whose packets go unanswered (off, or on no network that reaches it)
// is not a sender that hasn't pressed its button yet: after 5 s the window says
// it doesn't answer, and after 30 s the receive ends as Failed, saying why.
TEST_F(WindowUnderX, AHostThatDoesNotAnswerIsSaidSoAndGivenUpAfterThirtySeconds)
{
    testsupport::UnansweredHost host;
    if (!host.whyNot().empty())
        GTEST_SKIP() << host.whyNot();
    const QString address = QString::fromLatin1(testsupport::UnansweredHost::Address);
    fillRequest(window, address, 8686, dir / "received.bin");
    window.findChild<QCheckBox*>("wait")->setChecked(true);
    window.findChild<QComboBox*>("sender")->setFocus();
    xdotool({"windowfocus", "--sync", windowOf(window)});
    xdotool({"key", "Return"});
    {
        // The receive's thread, started by the Enter, is in the host's network.
        testsupport::UnansweredHost::Inside inside(host);
        ASSERT_TRUE(pumpUntil([&] { return status().startsWith("Waiting for " + address); })) << status().toStdString();
    }
    ASSERT_TRUE(pumpUntil([&] { return !status().startsWith("Waiting"); }, 10s)) << status().toStdString();
    EXPECT_EQ(status(), address + QStringLiteral(" doesn't answer (5 s). Is it on, and on this network?"));
    ASSERT_TRUE(pumpUntil([&] { return ready(); }, 60s)) << status().toStdString();
    EXPECT_EQ(status(),
              QStringLiteral("Failed. ") + address +
                  QStringLiteral(" did not answer in 30 s. Is it on, and on this network? Nothing was kept."));
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

// Browse's question about replacing A is answered for A alone: the path then
// edited by hand to B, another existing file, and Enter: B is refused as
// existing and stays as it was.
TEST_F(WindowUnderX, ReplaceGivenInBrowseForOneFileDoesNotReplaceAnotherTypedAfterIt)
{
    const std::filesystem::path a = dir / "a.bin", b = dir / "b.bin";
    writeFile(a, {1});
    writeFile(b, {2});
    // The file dialog and its question run in event loops of their own, where
    // only timers still reach the test: one answers them as a user would.
    bool typed = false, confirmed = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (!typed && qobject_cast<QFileDialog*>(modal)) {
            typed = true;
            xdotool({"windowfocus", "--sync", windowOf(*modal)});
            xdotool({"type", "--delay", "5", a.string()});
            xdotool({"key", "Return"});
        } else if (typed && !confirmed && qobject_cast<QMessageBox*>(modal)) {
            confirmed = true;
            xdotool({"windowfocus", "--sync", windowOf(*modal)});
            xdotool({"key", "alt+y"});
        }
    });
    answer.start(50);
    xdotool({"windowfocus", "--sync", windowOf(window)});
    xdotool({"key", "alt+b"});
    ASSERT_TRUE(pumpUntil([&] { return confirmed && !QApplication::activeModalWidget(); }));
    answer.stop();
    ASSERT_EQ(window.findChild<QLineEdit*>("path")->text().toStdString(), a.string());
    ASSERT_TRUE(window.findChild<QCheckBox*>("replace")->isChecked());

    xdotool({"windowfocus", "--sync", windowOf(window)});
    xdotool({"key", "alt+s"});
    xdotool({"type", "--delay", "5", "127.0.0.1"});
    xdotool({"key", "alt+a", "ctrl+a"});
    xdotool({"type", "--delay", "5", b.string()});
    xdotool({"key", "Return"});
    auto* problem = window.findChild<QLabel*>("pathProblem");
    ASSERT_TRUE(pumpUntil([&] { return problem->isVisible(); })) << status().toStdString();
    EXPECT_TRUE(problem->text().contains("exists")) << problem->text().toStdString();
    EXPECT_FALSE(window.findChild<QCheckBox*>("replace")->isChecked());
    EXPECT_EQ(readFile(b), (std::vector<std::uint8_t>{2}));
    EXPECT_EQ(readFile(a), (std::vector<std::uint8_t>{1}));
}

// Enter on a button presses that button, never starts a receive.
TEST_F(WindowUnderX, EnterPressesTheFocusedButton)
{
    {
        receivertest::Sender sender({{receivertest::streamBytes(3, {1, 2, 3})}});
        typeRequest(windowOf(window), sender.port(), dir / "received.bin");
        ASSERT_TRUE(pumpUntil([&] { return ready() && status().startsWith("Finished"); })) << status().toStdString();
    }
    QGuiApplication::clipboard()->clear();
    window.findChild<QPushButton*>("copy")->setFocus();
    xdotool({"key", "Return"});
    const QString digest = window.findChild<QLineEdit*>("sha256")->text();
    EXPECT_TRUE(pumpUntil([&] { return QGuiApplication::clipboard()->text() == digest; }, 10s));
    EXPECT_TRUE(status().startsWith("Finished")) << status().toStdString();
    EXPECT_FALSE(window.findChild<QLabel*>("pathProblem")->isVisible()) << "Enter started a receive";

    // While waiting for a sender that isn't listening: Cancel.
    receivertest::Sender late({{receivertest::streamBytes(3, {1, 2, 3})}}, false);
    window.findChild<QComboBox*>("sender")->setCurrentText(QString());
    window.findChild<QComboBox*>("sender")->setFocus();
    typeRequest(windowOf(window), late.port(), dir / "second.bin");
    ASSERT_TRUE(pumpUntil([&] { return status().startsWith("Waiting"); })) << status().toStdString();
    window.findChild<QPushButton*>("cancel")->setFocus();
    xdotool({"key", "Return"});
    ASSERT_TRUE(pumpUntil([&] { return ready(); })) << status().toStdString();
    EXPECT_TRUE(status().startsWith("Cancelled")) << status().toStdString();
}

TEST(ProgramUnderX, ClosingTheWindowMidTransferEndsTheProgramAndLeavesNothing)
{
    TempDir dir, runtime;
    receivertest::Sender sender = senderStoppingHalfway();
    ChildProcess program(programStartedIn(runtime));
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

// A new account's home has no download folder yet: the first Enter, with only
// the sender typed, receives into it all the same, made as browsers make it.
TEST(ProgramUnderX, AFirstEnterInAHomeWithoutADownloadFolderReceivesThere)
{
    TempDir home, runtime;
    receivertest::Sender sender({{receivertest::streamBytes(3, {1, 2, 3})}});
    ChildProcess::Setup setup = programStartedIn(runtime);
    setup.environment["HOME"] = home.path().string();
    setup.environment["XDG_CONFIG_HOME"] = (home / ".config").string();
    ChildProcess program(setup);
    const std::string window = findWindow(program.pid(), "^Receive a file$");
    ASSERT_FALSE(window.empty()) << "no window appeared";
    xdotool({"windowfocus", "--sync", window});
    xdotool({"type", "--delay", "5", "127.0.0.1"});
    xdotool({"key", "Tab", "ctrl+a"});
    xdotool({"type", "--delay", "5", std::to_string(sender.port())});
    xdotool({"key", "Return"});
    const std::filesystem::path received = home / "Downloads" / "received";
    EXPECT_TRUE(pumpUntil([&] { return std::filesystem::exists(received); }, 20s)) << "nothing was received";

    ASSERT_EQ(runChild({.argv = {SEND_WM_DELETE, window}}).exitCode, 0);
    const ChildOutcome end = program.finish();
    EXPECT_EQ(end.exitCode, 0) << end.err;
    EXPECT_EQ(end.err, "");
    EXPECT_EQ(readFile(received), (std::vector<std::uint8_t>{1, 2, 3}));
}

// Save as starts as a free name in the folder last used, its name part
// selected: Enter as it stands receives there, and a name typed over the
// selection keeps the folder.
TEST(FreshWindowUnderX, AFirstEnterReceivesIntoAFreeNameAndTypingReplacesTheNameAlone)
{
    TempDir dir;
    writeFile(dir / "received", {9});
    QSettings().setValue(QStringLiteral("folder"), QString::fromStdString(dir.path().string()));
    ReceiveWindow window;
    window.show();
    ASSERT_TRUE(pumpUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    auto* path = window.findChild<QLineEdit*>("path");
    auto* status = window.findChild<QLabel*>("status");
    auto* receive = window.findChild<QPushButton*>("receive");
    EXPECT_EQ(path->text().toStdString(), (dir / "received (2)").string());

    for (const char* typedName : {"", "photos.tar"}) {
        const std::string expected = (dir / (*typedName ? typedName : "received (2)")).string();
        receivertest::Sender sender({{receivertest::streamBytes(3, {1, 2, 3})}});
        xdotool({"windowfocus", "--sync", windowOf(window)});
        xdotool({"key", "alt+s", "ctrl+a"});
        xdotool({"type", "--delay", "5", "127.0.0.1"});
        xdotool({"key", "Tab", "ctrl+a"});
        xdotool({"type", "--delay", "5", std::to_string(sender.port())});
        xdotool({"key", "Tab"});
        if (*typedName) {
            // Only the name was selected: the folder stays.
            xdotool({"type", "--delay", "5", typedName});
            EXPECT_TRUE(pumpUntil([&] { return path->text().toStdString() == expected; }, 10s))
                << path->text().toStdString();
        }
        xdotool({"key", "Return"});
        ASSERT_TRUE(pumpUntil([&] { return receive->isEnabled() && status->text().endsWith(expected.c_str()); }))
            << status->text().toStdString();
    }
    EXPECT_EQ(readFile(dir / "received (2)"), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(readFile(dir / "photos.tar"), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(path->text().toStdString(), (dir / "photos.tar").string());
    EXPECT_EQ(readFile(dir / "received"), (std::vector<std::uint8_t>{9}));
}

// A signal that ends the program, and when it comes.
struct Ending {
    const char* name;
    int signal;
    bool midTransfer; // else while waiting for the sender, the hidden file made
};

void PrintTo(const Ending& ending, std::ostream* out)
{
    *out << ending.name;
}

class ProgramEndedBy : public ::testing::TestWithParam<Ending> {};

// SIGTERM, SIGHUP (a logout) and SIGINT cancel like the close box: the
// program ends as the signal ends it, and neither the file nor its hidden
// file is left.
TEST_P(ProgramEndedBy, ASignalLeavesNothing)
{
    const Ending ending = GetParam();
    TempDir dir, runtime;
    receivertest::Sender sender({{receivertest::streamBytes(64 * MiB, receivertest::Bytes(32 * MiB, 0x5a))},
                                 0ms,
                                 receivertest::Sender::Ending::StaySilent},
                                ending.midTransfer);
    ChildProcess program(programStartedIn(runtime));
    const std::string window = findWindow(program.pid(), "^Receive a file$");
    ASSERT_FALSE(window.empty()) << "no window appeared";
    typeRequest(window, sender.port(), dir / "received.bin");
    if (ending.midTransfer)
        ASSERT_TRUE(sender.waitSent(30s));
    else
        ASSERT_TRUE(pumpUntil([&] { return namesIn(dir.path()).size() == 1; })) << "no hidden file was made";

    ASSERT_EQ(::kill(program.pid(), ending.signal), 0);
    const ChildOutcome end = program.finish();
    EXPECT_TRUE(end.ended);
    EXPECT_EQ(end.signal, ending.signal) << "exit code " << end.exitCode;
    EXPECT_EQ(end.err, "");
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

const Ending endings[] = {
    {"SigtermWhileWaiting", SIGTERM, false},
    {"SighupWhileWaiting", SIGHUP, false},
    {"SigintWhileWaiting", SIGINT, false},
    {"SigtermMidTransfer", SIGTERM, true},
};

INSTANTIATE_TEST_SUITE_P(Each, ProgramEndedBy, ::testing::ValuesIn(endings),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

// The test itself runs on the private X server, where the window it drives is
// shown, with the texts as the window's program starts (their plurals included).
static const RegisterQtTestProgram program({.start = [] { installTranslations(*qApp); }, .onRealDisplay = true});
