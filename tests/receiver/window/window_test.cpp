// The receiving window on real widgets (offscreen): each bad input shows its
// message beside its field, and nothing connects: a sender on loopback, at the
// port typed, sees no receiver.
#include "event_loop.h"
#include "files.h"
#include "qt_test_main.h"
#include "receive_window_input.h"
#include "receiver_harness.h"
#include "receivewindow.h"
#include "refused_renames.h"
#include "seam_restorer.h"
#include "translations.h"

#include "os/seam.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

using namespace testsupport;
using receivertest::namesIn;

namespace {

// As the window's program starts: the texts in the sources' language, their plurals included.
const RegisterQtTestProgram program({.start = [] { installTranslations(*qApp); }});

struct BadInput {
    const char* name;
    const char* sender; // "" leaves the field empty
    const char* port;   // nullptr: the sender's port
    const char* path;   // "{dir}" stands for the test's folder
    bool replace;
    const char* field;    // the field whose message shows
    const char* fragment; // a piece of that message
};

// The folder holds exists.bin, link.bin (a symbolic link to it) and folder/.
const BadInput badInputs[] = {
    {"EmptySender", "  ", nullptr, "{dir}/received.bin", false, "sender", "Type the sender"},
    {"UnresolvableSender", "no-such-sender.invalid", nullptr, "{dir}/received.bin", false, "sender",
     "no-such-sender.invalid"},
    // The system's look-up would read "000" and "010" as octal: this one would reach the sender otherwise.
    {"LeadingZero", "127.000.000.001", nullptr, "{dir}/received.bin", false, "sender", "Write 127.0.0.1"},
    {"IPv6", "::1", nullptr, "{dir}/received.bin", false, "sender", "IPv4 only"},
    {"HostAndNoPort", "127.0.0.1:x", nullptr, "{dir}/received.bin", false, "sender", "Port field"},
    {"HostAndPortZero", "127.0.0.1:0", nullptr, "{dir}/received.bin", false, "sender", "Port field"},
    {"HostAndAnEmptyPort", "127.0.0.1:", nullptr, "{dir}/received.bin", false, "sender", "Port field"},
    {"BracketedIPv6AndPort", "[::1]:8686", nullptr, "{dir}/received.bin", false, "sender", "IPv4 only"},
    {"ExpectedNotASha256", "127.0.0.1", nullptr, "{dir}/received.bin", false, "expected", "64 hexadecimal digits"},
    {"PortZero", "127.0.0.1", "0", "{dir}/received.bin", false, "port", "1 to 65535"},
    {"PortAboveRange", "127.0.0.1", "65536", "{dir}/received.bin", false, "port", "1 to 65535"},
    {"PortNotANumber", "127.0.0.1", "86x6", "{dir}/received.bin", false, "port", "1 to 65535"},
    {"FolderMissing", "127.0.0.1", nullptr, "{dir}/missing/received.bin", false, "path", "does not exist"},
    // No file can be made in /proc, even by root, whom the permission bits let through.
    {"FolderNotWritable", "127.0.0.1", nullptr, "/proc/received.bin", false, "path", "/proc"},
    {"ExistingFileWithoutReplace", "127.0.0.1", nullptr, "{dir}/exists.bin", false, "path", "exists"},
    {"SymbolicLink", "127.0.0.1", nullptr, "{dir}/link.bin", true, "path", "symbolic link"},
    {"Folder", "127.0.0.1", nullptr, "{dir}/folder", true, "path", "is a folder"},
    {"NameTooLong", "127.0.0.1", nullptr, "{dir}/{256}", false, "path", "too long"},
    {"RelativePath", "127.0.0.1", nullptr, "folder/received.bin", false, "path", "whole path"},
};

void PrintTo(const BadInput& input, std::ostream* out)
{
    *out << input.name;
}

class WindowBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(WindowBadInput, ShowsItsMessageBesideItsFieldAndConnectsNothing)
{
    const BadInput& input = GetParam();
    TempDir dir;
    writeFile(dir / "exists.bin", {1, 2, 3});
    std::filesystem::create_symlink(dir / "exists.bin", dir / "link.bin");
    std::filesystem::create_directory(dir / "folder");
    const std::vector<std::string> before = namesIn(dir.path());
    receivertest::Sender sender({{receivertest::streamBytes(3, {1, 2, 3})}});

    ReceiveWindow window;
    window.show();
    window.findChild<QComboBox*>("sender")->setCurrentText(QString::fromUtf8(input.sender));
    window.findChild<QLineEdit*>("port")->setText(input.port ? QString::fromUtf8(input.port)
                                                             : QString::number(sender.port()));
    window.findChild<QLineEdit*>("path")->setText(
        QString::fromUtf8(input.path)
            .replace(QLatin1String("{dir}"), QString::fromStdString(dir.path().string()))
            .replace(QLatin1String("{256}"), QString(256, QLatin1Char('n'))));
    window.findChild<QCheckBox*>("replace")->setChecked(input.replace);
    if (std::string(input.field) == "expected")
        window.findChild<QLineEdit*>("expectedSha256")->setText(QStringLiteral("e3b0c44298fc1c149afbf4c8996fb924"));
    window.receive();

    auto* receive = window.findChild<QPushButton*>("receive");
    QLabel* shown = window.findChild<QLabel*>(QString::fromUtf8(input.field) + QLatin1String("Problem"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return receive->isEnabled() && shown->isVisible(); }))
        << "no message beside " << input.field
        << "; status: " << window.findChild<QLabel*>("status")->text().toStdString();
    EXPECT_TRUE(shown->text().contains(QString::fromUtf8(input.fragment))) << shown->text().toStdString();
    for (const char* field : {"sender", "port", "path", "expected"})
        if (std::string(field) != input.field) {
            EXPECT_FALSE(window.findChild<QLabel*>(QString::fromUtf8(field) + QLatin1String("Problem"))->isVisible())
                << field;
        }
    EXPECT_FALSE(sender.connectionSeen()) << "a connection was made";
    EXPECT_EQ(namesIn(dir.path()), before);
}

// A stream that ends short: the cause in words, nothing left, ready again.
TEST(Window, ShowsAShortStreamAsFailedAndLeavesNothing)
{
    TempDir dir;
    receivertest::Sender sender({{receivertest::streamBytes(9, {1, 2, 3, 4, 5})}});
    ReceiveWindow window;
    window.show();
    windowtest::fillRequest(window, QStringLiteral("127.0.0.1"), sender.port(), dir / "received.bin");
    auto* replace = window.findChild<QCheckBox*>("replace");
    replace->setChecked(true);
    window.receive();

    auto* receive = window.findChild<QPushButton*>("receive");
    auto* status = window.findChild<QLabel*>("status");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return receive->isEnabled(); })) << status->text().toStdString();
    EXPECT_FALSE(replace->isChecked()) << "Replace outlived the receive it was given for";
    EXPECT_EQ(status->text().toStdString(), "Failed. The sender stopped after 5 bytes of 9 bytes. Nothing was kept.");
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

// Each step of writing the file that fails is said as precisely as the
// command says it, with the call that failed; nothing is left. The disk's
// refusals come from the table of system calls, in this process.
TEST(Window, SaysWhichStepOfWritingTheFileFailedAndTheCall)
{
    struct Case {
        const char* name;
        void (*fail)(os::SystemCalls& calls);
        const char* said; // "{path}" stands for the file's path
    } cases[] = {
        {"the file read back for its SHA-256",
         [](os::SystemCalls& calls) {
             calls.readAt = [](int, void*, std::size_t, std::uint64_t) -> ssize_t {
                 errno = EIO;
                 return -1;
             };
         },
         "Failed. {path} could not be written (pread: Input/output error). Nothing was kept."},
        {"a disk that can't make it durable",
         [](os::SystemCalls& calls) {
             calls.sync = [](int) {
                 errno = EIO;
                 return -1;
             };
         },
         "Failed. {path} could not be made durable on the disk (fsync: Input/output error). Nothing was kept."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = (dir / "received.bin").string();
        receivertest::Sender sender({{receivertest::streamBytes(3, {1, 2, 3})}});
        SeamRestorer restorer;
        c.fail(os::systemCalls());
        ReceiveWindow window;
        window.show();
        windowtest::fillRequest(window, QStringLiteral("127.0.0.1"), sender.port(), path);
        window.receive();

        auto* receive = window.findChild<QPushButton*>("receive");
        auto* status = window.findChild<QLabel*>("status");
        ASSERT_TRUE(testsupport::pumpUntil([&] { return receive->isEnabled(); })) << status->text().toStdString();
        std::string said = c.said;
        said.replace(said.find("{path}"), 6, path);
        EXPECT_EQ(status->text().toStdString(), said);
        EXPECT_TRUE(namesIn(dir.path()).empty());
    }
}

// The whole file has arrived when its name turns out taken: it is kept beside
// the file that took it, and Finished says where.
TEST(Window, KeepsAWholeFileUnderAFreeNameWhenItsNameWasTakenWhileReceiving)
{
    TempDir dir;
    writeFile(dir / "received (2).bin", {9});
    receivertest::Sender late({{receivertest::streamBytes(3, {1, 2, 3})}}, false);
    ReceiveWindow window;
    window.show();
    windowtest::fillRequest(window, QStringLiteral("127.0.0.1"), late.port(), dir / "received.bin");
    window.findChild<QCheckBox*>("wait")->setChecked(true);
    window.receive();
    // The hidden file is there once the path is checked: someone else takes the name now.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return namesIn(dir.path()).size() == 2; }));
    writeFile(dir / "received.bin", {7});
    late.listen();

    auto* receive = window.findChild<QPushButton*>("receive");
    auto* status = window.findChild<QLabel*>("status");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return receive->isEnabled(); })) << status->text().toStdString();
    const std::string kept = (dir / "received (3).bin").string();
    EXPECT_EQ(status->text().toStdString(), "Finished. Received 3 bytes into " + kept + ", since " +
                                                (dir / "received.bin").string() + " appeared while receiving.");
    EXPECT_EQ(readFile(dir / "received (3).bin"), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(readFile(dir / "received.bin"), (std::vector<std::uint8_t>{7}));
    EXPECT_EQ(readFile(dir / "received (2).bin"), (std::vector<std::uint8_t>{9}));
    EXPECT_EQ(namesIn(dir.path()).size(), 3u);
}

// The folder refuses to name the whole file (its permissions changed, say,
// while it arrived): it stays under its hidden name, and Finished says where and why.
TEST(Window, KeepsAWholeFileItCannotNameUnderItsHiddenNameAndSaysWhy)
{
    TempDir dir;
    receivertest::Sender sender({{receivertest::streamBytes(3, {1, 2, 3})}});
    ReceiveWindow window;
    window.show();
    windowtest::fillRequest(window, QStringLiteral("127.0.0.1"), sender.port(), dir / "received.bin");
    testsupport::RefusedRenames refused(EACCES);
    window.receive();

    auto* receive = window.findChild<QPushButton*>("receive");
    auto* status = window.findChild<QLabel*>("status");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return receive->isEnabled(); })) << status->text().toStdString();
    const std::vector<std::string> names = namesIn(dir.path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].substr(0, 14), ".received.bin.");
    EXPECT_EQ(readFile(dir / names[0]), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(status->text().toStdString(), "Finished. Received 3 bytes into " + (dir / names[0]).string() +
                                                ", since it could not be named " + (dir / "received.bin").string() +
                                                " (renameat2: " + std::strerror(EACCES) + ").");
}

// "host:port" fills both fields and is received from, read as the command reads it.
TEST(Window, ReadsHostColonPortIntoBothFields)
{
    for (const char* typed : {" 127.0.0.1:{port}", "localhost:{port} "}) {
        TempDir dir;
        receivertest::Sender sender({{receivertest::streamBytes(3, {1, 2, 3})}});
        ReceiveWindow window;
        window.show();
        auto* senderField = window.findChild<QComboBox*>("sender");
        auto* port = window.findChild<QLineEdit*>("port");
        senderField->setCurrentText(QString::fromUtf8(typed).replace("{port}", QString::number(sender.port())));
        port->setText(QStringLiteral("1"));
        window.findChild<QLineEdit*>("path")->setText(QString::fromStdString((dir / "received.bin").string()));
        window.receive();

        auto* receive = window.findChild<QPushButton*>("receive");
        auto* status = window.findChild<QLabel*>("status");
        ASSERT_TRUE(testsupport::pumpUntil([&] { return receive->isEnabled(); })) << status->text().toStdString();
        EXPECT_TRUE(status->text().startsWith("Finished")) << typed << ": " << status->text().toStdString();
        EXPECT_EQ(senderField->currentText(), QString::fromUtf8(typed).section(':', 0, 0).trimmed());
        EXPECT_EQ(port->text(), QString::number(sender.port()));
    }
}

// Unreachable hosts and networks end the wait at once, saying so; only a
// refusal (a sender not listening yet) is waited out. A multicast address is
// unreachable for TCP on every system.
TEST(Window, AnUnreachableNetworkEndsTheWaitAsFailed)
{
    TempDir dir;
    ReceiveWindow window;
    window.show();
    window.findChild<QComboBox*>("sender")->setCurrentText(QStringLiteral("224.0.0.1"));
    window.findChild<QLineEdit*>("path")->setText(QString::fromStdString((dir / "received.bin").string()));
    window.findChild<QCheckBox*>("wait")->setChecked(true);
    window.receive();

    auto* receive = window.findChild<QPushButton*>("receive");
    auto* status = window.findChild<QLabel*>("status");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return receive->isEnabled(); }, 20s)) << status->text().toStdString();
    EXPECT_EQ(status->text().toStdString(),
              "Failed. The network of 224.0.0.1 can't be reached from this computer. Nothing was kept.");
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

// A sender that isn't listening yet is waited for, and the window says for how long.
TEST(Window, WaitingForASenderShowsForHowLong)
{
    TempDir dir;
    receivertest::Sender late({{receivertest::streamBytes(3, {1, 2, 3})}}, false);
    ReceiveWindow window;
    window.show();
    windowtest::fillRequest(window, QStringLiteral("127.0.0.1"), late.port(), dir / "received.bin");
    window.findChild<QCheckBox*>("wait")->setChecked(true);
    window.receive();
    auto* status = window.findChild<QLabel*>("status");
    EXPECT_TRUE(testsupport::pumpUntil([&] {
        return status->text() == QStringLiteral("Waiting for 127.0.0.1… (2 s)");
    })) << status->text().toStdString();
    window.cancel();
    auto* receive = window.findChild<QPushButton*>("receive");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return receive->isEnabled(); })) << status->text().toStdString();
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

// A sender that stops sending mid-file: after 5 s it is shown as silent while
// the window keeps waiting; at the silence limit (a fraction of a second too)
// the receive fails, saying the limit as set, leaving nothing, and neither rate
// nor time left stays on show. Once every byte is in, nothing is missing: a
// sender that is slow to close is never shown as silent.
TEST(Window, ASilentSenderIsShownAsSilentAndFailsAtTheLimit)
{
    using receivertest::Sender;
    const std::vector<std::uint8_t> half(1024, 7);
    const std::vector<std::uint8_t> whole(2048, 7);
    const Sender::Script silentMidFile{{receivertest::streamBytes(2048, half)}, 0ms, Sender::Ending::StaySilent};
    struct Case {
        Sender::Script script;
        double limitSeconds;
        const char* shown; // the rate's text awaited while the window waits on; "": none, ever
        const char* ended; // the status at the end, "{path}" the file's; nullptr: cancelled once shown
        bool kept;         // the file is kept, and its rate on average shown
    };
    const Case cases[] = {
        {silentMidFile, 60, "No data for 5 s.", nullptr, false},
        // Longer than the engine takes: as good as no limit, never an overflow into one.
        {silentMidFile, 1e300, "No data for 5 s.", nullptr, false},
        {silentMidFile, 1, "", "Failed. The sender sent nothing for 1 s, after 1.0 KiB of 2.0 KiB. Nothing was kept.",
         false},
        {silentMidFile, 0.5, "",
         "Failed. The sender sent nothing for 0.5 s, after 1.0 KiB of 2.0 KiB. Nothing was kept.", false},
        // Every byte at once, the close 7 s later: past the 5 s after which silence shows.
        {{{receivertest::streamBytes(2048, whole), {}}, 7000ms},
         60,
         "",
         "Finished. Received 2.0 KiB (2,048 bytes) into {path}",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::number(c.limitSeconds).toStdString() + " s, " +
                     (c.kept ? "every byte sent" : "silent mid-file"));
        TempDir dir;
        QSettings().setValue(QStringLiteral("silenceSeconds"), c.limitSeconds);
        Sender sender(c.script);
        ReceiveWindow window;
        window.show();
        windowtest::fillRequest(window, QStringLiteral("127.0.0.1"), sender.port(), dir / "received.bin");
        window.receive();

        auto* receive = window.findChild<QPushButton*>("receive");
        auto* status = window.findChild<QLabel*>("status");
        auto* rate = window.findChild<QLabel*>("rate");
        if (*c.shown) {
            ASSERT_TRUE(testsupport::pumpUntil([&] { return rate->text() == QLatin1String(c.shown); }, 20s))
                << rate->text().toStdString();
            EXPECT_FALSE(receive->isEnabled());
            window.cancel();
        }
        QString quietShown;
        ASSERT_TRUE(testsupport::pumpUntil(
            [&] {
                if (rate->text().startsWith(QLatin1String("No data")))
                    quietShown = rate->text();
                return receive->isEnabled();
            },
            20s))
            << status->text().toStdString();
        if (!*c.shown) {
            EXPECT_EQ(quietShown.toStdString(), "") << "shown as silent while nothing was due";
        }
        if (c.ended) {
            const QString path = QString::fromStdString((dir / "received.bin").string());
            EXPECT_EQ(status->text().toStdString(),
                      QString::fromUtf8(c.ended).replace(QLatin1String("{path}"), path).toStdString());
        }
        if (c.kept) {
            EXPECT_TRUE(rate->text().endsWith(QLatin1String("/s on average"))) << rate->text().toStdString();
            EXPECT_EQ(readFile(dir / "received.bin"), whole);
        } else {
            EXPECT_EQ(rate->text(), QString());
            EXPECT_TRUE(namesIn(dir.path()).empty());
        }
    }
    QSettings().remove(QStringLiteral("silenceSeconds"));
}

// The file is kept only when what arrived has the SHA-256 given, pasted as
// sha256sum's line; else both digests are shown and nothing is kept.
TEST(Window, KeepsTheFileOnlyWhenItsSha256IsTheOneExpected)
{
    const std::string actual = "039058c6f2c0cb492c533b0a4d14ef77cc0f78abccced5287d84a1a2011cfb81"; // of 1, 2, 3
    for (const std::string& expected : {actual + "  payload.bin", std::string(64, 'A')}) {
        TempDir dir;
        receivertest::Sender sender({{receivertest::streamBytes(3, {1, 2, 3})}});
        ReceiveWindow window;
        window.show();
        windowtest::fillRequest(window, QStringLiteral("127.0.0.1"), sender.port(), dir / "received.bin");
        window.findChild<QLineEdit*>("expectedSha256")->setText(QString::fromStdString(expected));
        window.receive();

        auto* receive = window.findChild<QPushButton*>("receive");
        auto* status = window.findChild<QLabel*>("status");
        ASSERT_TRUE(testsupport::pumpUntil([&] { return receive->isEnabled(); })) << status->text().toStdString();
        if (expected.size() > 64) {
            EXPECT_TRUE(status->text().startsWith("Finished")) << status->text().toStdString();
            EXPECT_EQ(readFile(dir / "received.bin"), (std::vector<std::uint8_t>{1, 2, 3}));
        } else {
            EXPECT_EQ(status->text().toStdString(),
                      "Failed. What arrived is not the file expected: its SHA-256 differs.\nExpected: " +
                          std::string(64, 'a') + "\nArrived:  " + actual + "\nNothing was kept.");
            EXPECT_TRUE(namesIn(dir.path()).empty());
        }
    }
}

// A bare name is saved in the folder Save as offered, and the field then shows where.
TEST(Window, SavesABareNameInTheFolderOffered)
{
    TempDir dir;
    QSettings().setValue(QStringLiteral("folder"), QString::fromStdString(dir.path().string()));
    receivertest::Sender sender({{receivertest::streamBytes(3, {1, 2, 3})}});
    ReceiveWindow window;
    window.show();
    window.findChild<QComboBox*>("sender")->setCurrentText(QStringLiteral("127.0.0.1"));
    window.findChild<QLineEdit*>("port")->setText(QString::number(sender.port()));
    auto* path = window.findChild<QLineEdit*>("path");
    path->setText(QStringLiteral("photos.tar"));
    window.receive();

    auto* receive = window.findChild<QPushButton*>("receive");
    auto* status = window.findChild<QLabel*>("status");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return receive->isEnabled(); })) << status->text().toStdString();
    EXPECT_EQ(path->text().toStdString(), (dir / "photos.tar").string());
    EXPECT_EQ(readFile(dir / "photos.tar"), (std::vector<std::uint8_t>{1, 2, 3}));
}

INSTANTIATE_TEST_SUITE_P(Each, WindowBadInput, ::testing::ValuesIn(badInputs),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
