// The receiver as a user runs it: the built command against real senders on
// loopback, checked by its exit code, its one line on standard error, the
// bytes it stores and what it leaves in the output folder.
#include "files.h"
#include "os/process.h"
#include "receiver_harness.h"
#include "sha256.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace receivertest;
using testsupport::bytesOf;
using testsupport::TempDir;
using Ending = Sender::Ending;
using Names = std::vector<std::string>;

// The port as command-line text. A Sender made with listening off has its port already, so a test
// can start the receiver on that port before it calls listen().
std::string portOf(const Sender& sender)
{
    return std::to_string(sender.port());
}

// One table covers the ways a transfer can end. The sender plays its script: the chunks, the pause
// between them, then its ending, a plain close where the case names none. Exit code 0 needs both
// the announced number of bytes and the close after them: one byte fewer is a short stream (1),
// one byte more a long one (4), and all bytes without a close run into the timeout (1).
TEST(Receiver, EachWayAStreamCanEndGivesItsExitCodeAndLeavesOnlyAWholeFile)
{
    const Bytes data = testsupport::patternBytes(300000);
    // Half of 300000 is 150000, the number that the short and silent cases expect back in the
    // message and in out.partial.
    const Bytes half(data.begin(), data.begin() + 150000);
    struct Case {
        const char* name;
        Sender::Script script;
        std::vector<std::string> options;
        int exitCode;
        const char* said; // in the error line; "" for a success, which says nothing
        Names leftBehind; // the output folder afterwards
        Bytes stored;     // in the one file left, if any
    } cases[] = {
        {"whole", {{streamBytes(300000, data)}}, {}, 0, "", {"out"}, data},
        {"whole, in pieces with pauses",
         {{streamBytes(300000, half), Bytes(data.begin() + 150000, data.end())}, 200ms},
         {},
         0,
         "",
         {"out"},
         data},
        {"empty file", {{streamBytes(0, {})}}, {}, 0, "", {"out"}, {}},
        {"closed before any byte", {{}}, {}, 1, "short stream", {}, {}},
        {"closed inside the header", {{Bytes{0, 0}}}, {}, 1, "after 2 of the 4 header bytes", {}, {}},
        {"closed inside the data", {{streamBytes(300000, half)}}, {}, 1, "after 150000 of 300000 bytes", {}, {}},
        {"reset inside the data", {{streamBytes(300000, half)}, 0ms, Ending::Reset}, {}, 1, "reset", {}, {}},
        {"longer than announced", {{streamBytes(5, bytesOf("hello, and more"))}}, {}, 4, "long stream", {}, {}},
        {"one byte longer than announced", {{streamBytes(5, bytesOf("hello!"))}}, {}, 4, "long stream", {}, {}},
        {"one byte longer, the last one after a pause",
         {{streamBytes(5, bytesOf("hello")), bytesOf("!")}, 200ms},
         {},
         4,
         "long stream",
         {},
         {}},
        {"silent after accepting",
         {{}, 0ms, Ending::StaySilent},
         {"--timeout=0.3"},
         1,
         "nothing arrived for 0.3 seconds",
         {},
         {}},
        {"silent inside the data",
         {{streamBytes(300000, half)}, 0ms, Ending::StaySilent},
         {"--timeout=0.3"},
         1,
         "after 150000 of 300000 bytes",
         {},
         {}},
        {"all data but no close",
         {{streamBytes(5, bytesOf("hello"))}, 0ms, Ending::StaySilent},
         {"--timeout=0.3"},
         1,
         "before the sender's close",
         {},
         {}},
        {"short, keeping the partial",
         {{streamBytes(300000, half)}},
         {"--keep-partial"},
         1,
         "kept the 150000 bytes in out.partial",
         {"out.partial"},
         half},
        {"nothing arrived, keeping the partial", {{}}, {"--keep-partial"}, 1, "short stream", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that the listing at the end shows what this run alone
        // left there.
        TempDir dir;
        Sender sender(c.script);
        std::vector<std::string> arguments = {"-p", portOf(sender)};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {"127.0.0.1", "out"});
        Outcome outcome = runReceiver({arguments, dir.path()});
        // A receiver that has not ended has no exit code to compare. ASSERT leaves the whole test
        // here, not just this case.
        ASSERT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
        // Searching for "" succeeds in any text, so a success needs its own check: standard error
        // has to be exactly empty.
        if (*c.said)
            EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
        else
            EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.out, "");
        // Hidden names are listed too, so a temporary file left behind would show up here as an
        // extra name.
        EXPECT_EQ(namesIn(dir.path()), c.leftBehind);
        // The contents are compared only when one file is left. For the empty stream this still
        // checks something: "out" has to exist and hold zero bytes.
        if (c.leftBehind.size() == 1) {
            auto kept = dir / c.leftBehind[0];
            EXPECT_EQ(testsupport::readFile(kept), c.stored);
            // The kept file has the mode a plainly created file would get, whatever its temporary
            // file had: with a mask of 022, 0666 & ~022 gives 0644.
            EXPECT_EQ(std::filesystem::status(kept).permissions(), std::filesystem::perms(0666 & ~os::fileModeMask()));
        }
    }
}

// A refused connection ends with code 3 both when tried once and when retried for half a second,
// and in both runs the folder is empty afterwards.
TEST(Receiver, NoConnectionIsCodeThree)
{
    TempDir dir;
    // Bound but never listening: the port refuses.
    Sender nobody({}, false);
    for (std::vector<std::string> options : {std::vector<std::string>{}, {"--wait=0.5"}}) {
        // The trace has to be worded before the next line appends the common arguments: after
        // that, options is no longer empty in either run.
        SCOPED_TRACE(options.empty() ? "once" : "waiting half a second");
        options.insert(options.end(), {"-p", portOf(nobody), "127.0.0.1", "out"});
        Outcome outcome = runReceiver({options, dir.path()});
        EXPECT_EQ(outcome.exitCode, 3) << outcome.err;
        EXPECT_NE(outcome.err.find("nothing received"), std::string::npos) << outcome.err;
        EXPECT_EQ(namesIn(dir.path()), Names{});
    }
}

// ReceiverProcess lets the receiver run while the test goes on, which runReceiver does not, as it
// returns the finished outcome. The sender's port is bound from the start but refuses connections
// until listen(), so only repeated attempts can succeed.
TEST(Receiver, WaitsForASenderThatStartsListeningLater)
{
    TempDir dir;
    const Bytes data = testsupport::patternBytes(4096);
    Sender late({{streamBytes(4096, data)}}, false);
    ReceiverProcess receiver({{"--wait", "-p", portOf(late), "127.0.0.1", "out"}, dir.path()});
    std::this_thread::sleep_for(700ms); // a few refused attempts first
    late.listen();
    Outcome outcome = receiver.finish();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(testsupport::readFile(dir / "out"), data);
}

// The three blocks share one folder and depend on their order: the first must leave "precious" in
// place, the second replaces it with "new", and the third must find that "new" untouched.
TEST(Receiver, AnExistingOutputIsRefusedBeforeConnectingUnlessForced)
{
    TempDir dir;
    testsupport::writeFile(dir / "out", bytesOf("precious"));
    {
        Sender sender({{streamBytes(3, bytesOf("new"))}});
        Outcome outcome = runReceiver({{"-p", portOf(sender), "127.0.0.1", "out"}, dir.path()});
        EXPECT_EQ(outcome.exitCode, 5);
        EXPECT_NE(outcome.err.find("out exists"), std::string::npos) << outcome.err;
        // Exit code 5 alone would not prove this, since an output that appears during the transfer
        // gives 5 as well, after the sender has been used.
        EXPECT_FALSE(sender.connectionSeen()) << "the sender's one transfer was spent";
        EXPECT_EQ(testsupport::readFile(dir / "out"), bytesOf("precious"));
        EXPECT_EQ(namesIn(dir.path()), Names{"out"});
    }
    {
        Sender sender({{streamBytes(3, bytesOf("new"))}});
        Outcome outcome = runReceiver({{"--force", "-p", portOf(sender), "127.0.0.1", "out"}, dir.path()});
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(testsupport::readFile(dir / "out"), bytesOf("new"));
        EXPECT_EQ(namesIn(dir.path()), Names{"out"});
    }
    {
        // A failed forced transfer leaves the old file as it was.
        Sender sender({{streamBytes(3, bytesOf("n"))}});
        // The header announces 3 bytes and only "n" follows, so this is a short stream with code
        // 1. The old file must survive it, so --force may replace the file only once the new one
        // is whole.
        Outcome outcome = runReceiver({{"--force", "-p", portOf(sender), "127.0.0.1", "out"}, dir.path()});
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
        EXPECT_EQ(testsupport::readFile(dir / "out"), bytesOf("new"));
        EXPECT_EQ(namesIn(dir.path()), Names{"out"});
    }
}

// Else the whole file would arrive and then fail to take its name.
TEST(Receiver, ANameLongerThanTheFolderTakesIsRefusedBeforeConnecting)
{
    // The limit counts bytes, not characters. These 86 characters would pass a count of
    // characters, but their 258 bytes are 3 over 255, while the 256 n's are over by one.
    std::string threeByteCharacters;
    for (int i = 0; i < 86; ++i)
        threeByteCharacters += "\xe2\x82\xac"; // €: 258 bytes in 86 characters
    for (const std::string& name : {std::string(256, 'n'), threeByteCharacters}) {
        TempDir dir;
        Sender sender({{streamBytes(3, bytesOf("new"))}});
        Outcome outcome = runReceiver({{"-p", portOf(sender), "127.0.0.1", name}, dir.path()});
        EXPECT_EQ(outcome.exitCode, 5) << outcome.err;
        // The text holds the number 255, so the test relies on the temporary folder's file system
        // having that limit, the usual one on Linux.
        EXPECT_NE(outcome.err.find("bytes long; the file system of . takes at most 255"), std::string::npos)
            << outcome.err;
        EXPECT_FALSE(sender.connectionSeen()) << "the sender's one transfer was spent";
        EXPECT_TRUE(namesIn(dir.path()).empty());
    }
    // The longest name the folder takes is received, beside a hidden file whose
    // name fits too: a dot, the name cut after a whole character, a dot and six.
    struct Longest {
        std::string name;
        // How many bytes one character of the name takes, 1 for n and 3 for €. A cut is clean when
        // it falls on a multiple of this.
        std::size_t characterBytes;
    };
    // Dropping the first three bytes removes one whole €, which leaves 255 bytes in 85 characters:
    // exactly the limit, as with the 255 n's.
    for (const Longest& longest : {Longest{std::string(255, 'n'), 1}, Longest{threeByteCharacters.substr(3), 3}}) {
        SCOPED_TRACE(longest.characterBytes == 1 ? "255 n" : "85 €");
        TempDir dir;
        Sender late({{streamBytes(3, bytesOf("new"))}}, false);
        ReceiverProcess receiver({{"--wait", "-p", portOf(late), "127.0.0.1", longest.name}, dir.path()});
        // Its hidden file is made before it connects, and takes the data.
        EXPECT_TRUE(waitUntilNotEmpty(dir.path()));
        // The listing has to be taken before listen(). While its connections are refused the
        // receiver cannot finish, so the name seen is that of the hidden file and not yet the
        // final one.
        const Names during = namesIn(dir.path());
        late.listen();
        ASSERT_EQ(during.size(), 1u);
        const std::string& hidden = during[0];
        // The frame takes 8 bytes: the first dot, the second dot and six characters. More than 8
        // means that some of the name was kept, and it also keeps the unsigned subtractions below
        // from wrapping around.
        ASSERT_GT(hidden.size(), 8u) << hidden;
        EXPECT_LE(hidden.size(), 255u);
        EXPECT_EQ(hidden[0], '.');
        EXPECT_EQ(hidden[hidden.size() - 7], '.');
        // Takes off the first dot and the last seven bytes. A hidden name of 255 bytes would keep
        // 247, but 247 is no multiple of 3, so with € at most 246 bytes can be kept, and the
        // hidden name then has 254.
        const std::string kept = hidden.substr(1, hidden.size() - 8);
        // What was kept must be the start of the real name, compared over its own length because
        // the length of the cut is left to the receiver.
        EXPECT_EQ(kept, longest.name.substr(0, kept.size()));
        EXPECT_EQ(kept.size() % longest.characterBytes, 0u) << "cut inside a character: " << kept.size() << " bytes";
        Outcome outcome = receiver.finish();
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(namesIn(dir.path()), Names{longest.name});
    }
}

// The system's look-up reads a part with a leading zero as octal (010.0.0.1 is
// 8.0.0.1, a public address), and the senders listen on IPv4 only.
TEST(Receiver, HostsThatWouldNotBeReachedAsMeantAreRefusedBeforeConnecting)
{
    struct Case {
        const char* host;
        const char* said;
    };
    for (const Case& c : {Case{"127.000.000.001", "write 127.0.0.1 if that is meant"},
                          Case{"010.0.0.1", "write 10.0.0.1 if that is meant"},
                          Case{"192.168.001.020", "write 192.168.1.20 if that is meant"},
                          Case{"::1", "the senders listen on IPv4 only"}}) {
        TempDir dir;
        Sender sender({{streamBytes(3, bytesOf("new"))}});
        Outcome outcome = runReceiver({{"-p", portOf(sender), c.host, "out"}, dir.path()});
        EXPECT_EQ(outcome.exitCode, 2) << c.host << ": " << outcome.err;
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
        EXPECT_FALSE(sender.connectionSeen()) << c.host;
        EXPECT_TRUE(namesIn(dir.path()).empty());
    }
}

// HOST as people write a sender, read as the window reads it: "HOST:PORT"
// gives the port (--port may say the same one again), spaces around are
// ignored, and a bracketed address is IPv6.
TEST(Receiver, HostColonPortGivesThePort)
{
    struct Case {
        const char* host; // "{port}" stands for the sender's port
        std::vector<std::string> options;
        int exitCode;
        const char* said; // in the error line; "" for a success
    };
    // The same port given twice is accepted, while --port=1 disagrees with the one in HOST and is
    // a mistake. The ports 0 and 65536 lie just outside the valid range of 1 to 65535.
    for (const Case& c :
         {Case{"127.0.0.1:{port}", {}, 0, ""}, Case{" localhost:{port} ", {}, 0, ""},
          Case{"127.0.0.1:{port}", {"-p", "{port}"}, 0, ""},
          Case{"127.0.0.1:{port}", {"--port=1"}, 2, "give the port once"},
          Case{"127.0.0.1:", {}, 2, "after the colon: 127.0.0.1:"}, Case{"127.0.0.1:0", {}, 2, "after the colon"},
          Case{"127.0.0.1:65536", {}, 2, "after the colon"}, Case{"127.0.0.1:http", {}, 2, "after the colon"},
          Case{"[::1]:{port}", {}, 2, "the senders listen on IPv4 only"}}) {
        TempDir dir;
        Sender sender({{streamBytes(3, bytesOf("new"))}});
        // The table cannot hold the port, since each case makes its own sender after the table is
        // written. The first "{port}" is replaced, 6 being the length of that word; text without
        // it comes back unchanged.
        auto withPort = [&](std::string text) {
            if (std::size_t at = text.find("{port}"); at != std::string::npos)
                text.replace(at, 6, portOf(sender));
            return text;
        };
        std::vector<std::string> arguments;
        for (const std::string& option : c.options)
            arguments.push_back(withPort(option));
        // No -p is added here, unlike in the other tests: unless the case gives one itself, the
        // port can only come from HOST.
        arguments.insert(arguments.end(), {withPort(c.host), "out"});
        SCOPED_TRACE(withPort(c.host));
        Outcome outcome = runReceiver({arguments, dir.path()});
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
        // For a success "said" is empty and is found in any text, so there the exit code and the
        // stored bytes carry the check.
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(testsupport::readFile(dir / "out"), bytesOf("new"));
        } else {
            EXPECT_FALSE(sender.connectionSeen());
            EXPECT_TRUE(namesIn(dir.path()).empty());
        }
    }
}

// Three results are told apart: a matching digest keeps the file (0), a different one is noticed
// after receiving and keeps nothing (6), and text that is no digest is refused before connecting
// (2).
TEST(Receiver, ExpectSha256KeepsOnlyAFileWhoseDigestMatches)
{
    const Bytes data = bytesOf("new");
    const std::string actual = testsupport::sha256Of(data);
    const std::string upperWithSpaces = testsupport::inGroupsInCapitals(actual);
    struct Case {
        std::string given;
        int exitCode;
        std::string said;
    };
    // Accepted are the bare digest, the digest in spaced capitals, and a whole line of sha256sum
    // with its file name and newline. One digit fewer (63), one more (65) or a prefix in front is
    // refused.
    const Case cases[] = {
        {actual, 0, ""},
        {" " + upperWithSpaces + " ", 0, ""},
        {actual + "  payload.bin\n", 0, ""},
        {actual + " *payload.bin\n", 0, ""}, // sha256sum -b
        {std::string(64, '0'), 6, "is " + actual + ", not the expected " + std::string(64, '0') + "; nothing kept"},
        {actual.substr(1), 2, "not a SHA-256"},
        {actual + "0", 2, "not a SHA-256"},
        {"sha256:" + actual, 2, "not a SHA-256"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Sender sender({{streamBytes(3, data)}});
        Outcome outcome =
            runReceiver({{"--expect-sha256", c.given, "-p", portOf(sender), "127.0.0.1", "out"}, dir.path()});
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.given << ": " << outcome.err;
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
        EXPECT_EQ(namesIn(dir.path()), c.exitCode == 0 ? Names{"out"} : Names{}) << c.given;
        // Only the malformed digests are checked for this. With code 6 the connection is needed,
        // because the digest is known only once the data has arrived.
        if (c.exitCode == 2) {
            EXPECT_FALSE(sender.connectionSeen()) << c.given;
        }
    }
}

// Without RENAME_NOREPLACE as well: the engine's own test (engine_test.cpp).
TEST(Receiver, AnOutputThatAppearsWhileReceivingIsLeftAlone)
{
    TempDir dir;
    const Bytes data = testsupport::patternBytes(4096);
    // The sender does not listen yet, which holds the receiver between its check of OUTPUT and the
    // transfer. With a listening sender, the file written below would race with the end of the
    // transfer.
    Sender late({{streamBytes(4096, data)}}, false);
    ReceiverProcess receiver({{"--wait", "-p", portOf(late), "127.0.0.1", "out"}, dir.path()});
    // Its temporary file is there once it has checked OUTPUT: someone else makes OUTPUT now.
    (void)waitUntilNotEmpty(dir.path(), 5s);
    // The result of the wait may be dropped because this line covers it: had the wait run out, the
    // folder would be empty and the test would stop here. The one name is the hidden file.
    ASSERT_EQ(namesIn(dir.path()).size(), 1u);
    testsupport::writeFile(dir / "out", bytesOf("theirs"));
    late.listen();
    Outcome outcome = receiver.finish();
    // The same code as for an output that existed from the start, so the message is what tells the
    // two apart.
    EXPECT_EQ(outcome.exitCode, 5) << outcome.err;
    EXPECT_NE(outcome.err.find("out appeared while receiving; left it alone"), std::string::npos) << outcome.err;
    EXPECT_EQ(testsupport::readFile(dir / "out"), bytesOf("theirs"));
    EXPECT_EQ(namesIn(dir.path()), Names{"out"});
}

TEST(Receiver, DashWritesTheDataToStandardOutputAndNoFile)
{
    TempDir dir;
    const Bytes data = testsupport::patternBytes(200000);
    Sender sender({{streamBytes(200000, data)}});
    Outcome outcome = runReceiver({{"-p", portOf(sender), "127.0.0.1", "-"}, dir.path()});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    // An exact comparison: any message mixed into standard output would corrupt the data for the
    // program that reads it.
    EXPECT_EQ(outcome.out, std::string(data.begin(), data.end()));
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(namesIn(dir.path()), Names{});
}

TEST(Receiver, ALocalWriteFailureIsCodeFiveAndLeavesNothing)
{
    TempDir dir;
    const Bytes data = testsupport::patternBytes(300000);
    Sender sender({{streamBytes(300000, data)}});
    // The file may not grow past 64 KiB. A write beyond it raises SIGXFSZ, whose
    // default action ends the process, leaving its hidden file behind.
    auto limitFileSize = [] {
        ::signal(SIGXFSZ, SIG_DFL);
        // Both the soft and the hard limit are set, so that a receiver without privileges cannot
        // raise the soft one again.
        rlimit limit{65536, 65536};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    };
    // The 300000 bytes cannot fit under a limit of 65536. Exit code 5 instead of an end by SIGXFSZ
    // shows that the receiver outlives the signal, reports the failure and removes its temporary
    // file.
    Outcome outcome = runReceiver({{"-p", portOf(sender), "127.0.0.1", "out"}, dir.path(), false, limitFileSize});
    EXPECT_EQ(outcome.exitCode, 5) << outcome.err;
    EXPECT_NE(outcome.err.find("cannot write out"), std::string::npos) << outcome.err;
    EXPECT_EQ(namesIn(dir.path()), Names{});
}

TEST(Receiver, AFileThatCannotFitIsRefusedBeforeWriting)
{
    if (!canMountSmallFileSystems())
        GTEST_SKIP() << "needs root and unshare to mount a small file system";
    TempDir dir;
    // The header announces 0xFFFFFFFF, or 4294967295 bytes, the largest number its four bytes can
    // hold, but only 65536 are sent. Those would fit into 1 MiB, so the "no space" error has to
    // come from the announced size, not from a write that failed.
    Sender sender({{streamBytes(0xFFFFFFFFu, testsupport::patternBytes(65536))}, 0ms, Ending::StaySilent});
    // What the receiver leaves in its 1 MiB file system is listed on standard
    // output once it has ended.
    Outcome outcome =
        runReceiver(inSmallFileSystem({{"-p", portOf(sender), "127.0.0.1", "out"}, dir.path()}, "1m", "ls -A"));
    // Mounting can still be refused although the check above passed. CannotMount is the exit code
    // for that, so that it is not taken for a result of the receiver.
    if (outcome.exitCode == CannotMount)
        GTEST_SKIP() << "cannot mount here: " << outcome.err;
    EXPECT_EQ(outcome.exitCode, 5) << outcome.err;
    EXPECT_NE(outcome.err.find("no space"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("4294967295 bytes announced"), std::string::npos) << outcome.err;
    // ls -A names hidden files too, so a temporary file left behind would appear in this output.
    EXPECT_EQ(outcome.out, "") << "left behind";
}

TEST(Receiver, AnInterruptLeavesNothingBehindOrThePartialWhenAsked)
{
    const Bytes data = testsupport::patternBytes(100000);
    struct Stop {
        int signal;
        const char* name; // as the message says it
    };
    for (const Stop& stop : {Stop{SIGINT, "SIGINT"}, Stop{SIGTERM, "SIGTERM"}, Stop{SIGHUP, "SIGHUP"}}) {
        for (bool keepPartial : {false, true}) {
            SCOPED_TRACE(std::string(stop.name) + (keepPartial ? ", keeping the partial" : ""));
            TempDir dir;
            // 100000 of the announced 300000 bytes are sent and the connection then stays open, so
            // neither a close nor the end of the data can finish the transfer before the signal
            // does.
            Sender sender({{streamBytes(300000, data)}, 0ms, Ending::StaySilent});
            std::vector<std::string> arguments = {"-p", portOf(sender), "127.0.0.1", "out"};
            if (keepPartial)
                arguments.insert(arguments.begin(), "--keep-partial");
            ReceiverProcess receiver({arguments, dir.path()});
            // Having been sent is not enough: the bytes may still lie in the socket buffers. The
            // wait on the folder that follows makes sure they were written, or the count in the
            // message and the size of the partial would vary.
            ASSERT_TRUE(sender.waitSent());
            // Stopped once what was sent is in its temporary file.
            ASSERT_TRUE(waitUntilHolds(dir.path(), data.size()));
            ::kill(receiver.pid(), stop.signal);
            Outcome outcome = receiver.finish();
            // The process has to end by the signal itself and not by an exit code, so that a shell
            // or script that started it can tell it was interrupted.
            EXPECT_EQ(outcome.signal, stop.signal) << "exit " << outcome.exitCode << ": " << outcome.err;
            EXPECT_NE(outcome.err.find(std::string("stopped by ") + stop.name), std::string::npos) << outcome.err;
            EXPECT_NE(outcome.err.find("after 100000 of 300000 bytes"), std::string::npos) << outcome.err;
            EXPECT_EQ(namesIn(dir.path()), keepPartial ? Names{"out.partial"} : Names{});
            if (keepPartial) {
                EXPECT_EQ(testsupport::readFile(dir / "out.partial"), data);
            }
        }
    }
    {
        SCOPED_TRACE("while waiting for a sender to listen");
        TempDir dir;
        Sender nobody({}, false);
        // The sender never listens, so the signal arrives while the receiver is still trying to
        // connect.
        ReceiverProcess receiver({{"--wait", "-p", portOf(nobody), "127.0.0.1", "out"}, dir.path()});
        // Its temporary file is made before it connects: that one must go too.
        ASSERT_TRUE(waitUntilNotEmpty(dir.path()));
        ASSERT_EQ(namesIn(dir.path()).size(), 1u);
        ::kill(receiver.pid(), SIGTERM);
        Outcome outcome = receiver.finish();
        EXPECT_EQ(outcome.signal, SIGTERM) << outcome.err;
        EXPECT_NE(outcome.err.find("before connecting, nothing received"), std::string::npos) << outcome.err;
        EXPECT_EQ(namesIn(dir.path()), Names{});
    }
}

TEST(Receiver, ProgressIsShownOnATerminalOnly)
{
    const Bytes data = testsupport::patternBytes(300000);
    const Bytes half(data.begin(), data.begin() + 150000);
    // The same transfer runs twice, and only the kind of standard error differs. The file must be
    // whole both times; on a pipe nothing at all may be written there.
    for (bool terminal : {true, false}) {
        SCOPED_TRACE(terminal ? "on a terminal" : "on a pipe");
        TempDir dir;
        // Header and each half after a pause, so that each state has its moment.
        Sender sender({{{}, streamBytes(300000, {}), half, Bytes(data.begin() + 150000, data.end())}, 300ms});
        Outcome outcome = runReceiver({{"-p", portOf(sender), "127.0.0.1", "out"}, dir.path(), terminal});
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(testsupport::readFile(dir / "out"), data);
        if (!terminal) {
            EXPECT_EQ(outcome.err, "");
            continue;
        }
        const std::string& shown = outcome.err;
        // The waiting message has time to appear because the script's first chunk is empty, which
        // puts a 300 ms pause before the header. The size is 300000 / 1024 = 292.97, shown as
        // 293.0 KiB.
        for (const char* expected : {"connected, waiting for the sender", "0 B of 293.0 KiB    0%",
                                     "293.0 KiB of 293.0 KiB  100%", "received 293.0 KiB (300000 bytes) in "})
            EXPECT_NE(shown.find(expected), std::string::npos) << expected << " in: " << shown;
        // Somewhere between: how much, of what, percent, rate and time left.
        const std::regex between(R"(KiB of 293\.0 KiB +[1-9][0-9]?%  [0-9.]+ [KM]iB/s  [0-9.:]+( s)? left)");
        // [1-9][0-9]?% matches 1% to 99%, so neither the first line (0%) nor the last (100%) can
        // satisfy it. The time left may be in seconds, as "0.3 s left", or have a colon and no
        // unit.
        EXPECT_TRUE(std::regex_search(shown, between)) << shown;
        // Redrawn in place, and the final line ends the output.
        EXPECT_NE(shown.find('\r'), std::string::npos);
        EXPECT_EQ(shown.back(), '\n');
    }
    {
        SCOPED_TRACE("quiet, on a terminal");
        TempDir dir;
        Sender sender({{streamBytes(5, bytesOf("hello"))}});
        Outcome outcome = runReceiver({{"--quiet", "-p", portOf(sender), "127.0.0.1", "out"}, dir.path(), true});
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
    }
}

TEST(Receiver, Sha256PrintsALineThatSha256sumChecks)
{
    const Bytes data = testsupport::patternBytes(300000);
    {
        SCOPED_TRACE("into a file");
        TempDir dir;
        Sender sender({{streamBytes(300000, data)}});
        Outcome outcome = runReceiver({{"--sha256", "-p", portOf(sender), "127.0.0.1", "out"}, dir.path()});
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        // 64 lower-case digits, two spaces and the name: the form sha256sum -c reads, which the
        // real tool then confirms on the stored file.
        EXPECT_TRUE(std::regex_match(outcome.out, std::regex("[0-9a-f]{64}  out\n"))) << outcome.out;
        testsupport::writeFile(dir / "sums", bytesOf(outcome.out));
        // The harness runs another program here: the last field replaces the receiver by
        // sha256sum, started in the same folder so that it finds "out".
        Outcome check = runReceiver({{"-c", "sums"}, dir.path(), false, {}, "/usr/bin/sha256sum"});
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        EXPECT_EQ(check.out, "out: OK\n");
    }
    {
        SCOPED_TRACE("to standard output: the line goes to standard error");
        TempDir dir;
        testsupport::writeFile(dir / "sent", data);
        Sender sender({{streamBytes(300000, data)}});
        Outcome outcome = runReceiver({{"--sha256", "-p", portOf(sender), "127.0.0.1", "-"}, dir.path()});
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(outcome.out, std::string(data.begin(), data.end()));
        ASSERT_TRUE(std::regex_match(outcome.err, std::regex("[0-9a-f]{64}  -\n"))) << outcome.err;
        // The line names "-", which sha256sum -c would take as its own standard input. The digest
        // is therefore put before the name "sent", a file that holds the same data.
        testsupport::writeFile(dir / "sums", bytesOf(outcome.err.substr(0, 64) + "  sent\n"));
        Outcome check = runReceiver({{"-c", "sums"}, dir.path(), false, {}, "/usr/bin/sha256sum"});
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    }
    {
        SCOPED_TRACE("a short stream prints no digest");
        TempDir dir;
        // 1000 of the announced 300000 bytes. A digest printed for them could be taken for that of
        // the whole file.
        Sender sender({{streamBytes(300000, Bytes(data.begin(), data.begin() + 1000))}});
        Outcome outcome = runReceiver({{"--sha256", "-p", portOf(sender), "127.0.0.1", "out"}, dir.path()});
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
        EXPECT_EQ(outcome.out, "");
    }
}

TEST(Receiver, AnInterruptStopsAWriteToAReaderThatStoppedReading)
{
    // Standard output is a pipe whose reader never reads: the receiver fills
    // it and then waits in its write for room that never comes.
    int pipe[2];
    // O_CLOEXEC closes both ends when the receiver is executed. The copy that dup2 makes on
    // standard output does not carry the flag, so the receiver keeps the write end there and no
    // read end of its own.
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    const int capacity = ::fcntl(pipe[0], F_GETPIPE_SZ);
    const Bytes data = testsupport::patternBytes(1 << 20);
    // The 1 MiB of data (1048576 bytes) has to exceed what the pipe can hold, or the receiver
    // would finish without ever having to wait.
    ASSERT_GT(data.size(), std::size_t(capacity));
    TempDir dir;
    Sender sender({{streamBytes(std::uint32_t(data.size()), data)}});
    const int writeEnd = pipe[1];
    ReceiverProcess receiver(
        {{"-p", portOf(sender), "127.0.0.1", "-"}, dir.path(), false, [writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); }});
    ::close(pipe[1]);
    // FIONREAD gives the number of bytes lying unread in the pipe. It can be asked on the read end
    // without taking any out.
    auto queued = [&] {
        int bytes = 0;
        ::ioctl(pipe[0], FIONREAD, &bytes);
        return bytes;
    };
    // Waits up to 1000 times 10 ms, about ten seconds, for the pipe to fill. A signal sent earlier
    // could meet the receiver while it is still receiving, which is not the case tested here.
    for (int i = 0; i < 1000 && queued() < capacity; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(queued(), capacity);

    ::kill(receiver.pid(), SIGINT);
    // Bounded generously: without the interrupt heeded, it never ends.
    Outcome outcome = receiver.finish(10s);
    ::close(pipe[0]);
    // The read end is closed only after finish(). Closing it earlier would break the waiting write
    // by itself, and the receiver would then end for another reason than the signal.
    ASSERT_TRUE(outcome.ended) << "still waiting to write after SIGINT";
    EXPECT_EQ(outcome.signal, SIGINT) << "exit " << outcome.exitCode << ": " << outcome.err;
    EXPECT_NE(outcome.err.find("stopped by SIGINT"), std::string::npos) << outcome.err;
    EXPECT_EQ(namesIn(dir.path()), Names{});
}

// The options named at the start of the lines for which 'listsOptions' holds:
// "-x" and "--long" (in roff, "\\-x" and "\\-\\-long").
std::set<std::string> optionsListed(const std::string& text, const std::regex& listsOptions)
{
    std::set<std::string> found;
    // An option must stand at the start of the line or after a space, comma, bracket or
    // parenthesis, so "-partial" inside "--keep-partial" is not taken for one. The name stops at
    // the first other character, so "--wait=0.5" gives "--wait".
    const std::regex option(R"((^|[\s,\[(])(--?[a-zA-Z0-9][a-zA-Z0-9-]*))");
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!std::regex_search(line, listsOptions))
            continue;
        // The escapes are undone only after the line has been chosen, so listsOptions sees the
        // text as written. "\-\-sha256" becomes "--sha256" here and can then equal the entry from
        // the help text.
        line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
        for (std::sregex_iterator it(line.begin(), line.end(), option), end; it != end; ++it)
            found.insert((*it)[2]);
    }
    return found;
}

TEST(Receiver, HelpAndTheManualPageListTheSameOptions)
{
    Outcome help = runReceiver({{"--help"}});
    ASSERT_EQ(help.exitCode, 0);
    std::ifstream page(RECEIVER_MAN_PAGE);
    ASSERT_TRUE(page) << RECEIVER_MAN_PAGE;
    std::stringstream manual;
    manual << page.rdbuf();
    // The manual's OPTIONS section, whose tags are the lines after each .TP.
    std::string options = manual.str();
    // Cuts the section out, up to the next heading or to the end if none follows. Without a ".SH
    // OPTIONS" heading, substr throws and the test fails.
    options = options.substr(options.find(".SH OPTIONS"));
    options = options.substr(0, options.find("\n.SH", 1));
    std::set<std::string> inHelp = optionsListed(help.out, std::regex("^ +-"));
    // A guard for the comparison below: two empty sets would be equal, so a pattern that no longer
    // matched anything would go unnoticed.
    EXPECT_TRUE(inHelp.count("--sha256"));
    // Joining each .TP to the line after it puts the tag on a line that starts with ".TP ", the
    // only lines looked at. Options mentioned in the descriptions are thus not counted. Being
    // sets, the two lists may differ in order.
    EXPECT_EQ(inHelp,
              optionsListed(std::regex_replace(options, std::regex("\\.TP\\n"), ".TP "), std::regex("^\\.TP ")));
}

TEST(Receiver, CommandLineMistakesAreCodeTwoAndConnectNowhere)
{
    // Too few and too many arguments, ports outside 1 to 65535, values that are no numbers, and
    // --keep-partial with "-", where there is no file of which a part could be kept.
    const std::vector<std::string> mistakes[] = {
        {},
        {"127.0.0.1"},
        {"127.0.0.1", "out", "extra"},
        {"-p", "0", "127.0.0.1", "out"},
        {"-p", "65536", "127.0.0.1", "out"},
        {"--port=http", "127.0.0.1", "out"},
        {"--wait=soon", "127.0.0.1", "out"},
        {"--timeout=0", "127.0.0.1", "out"},
        {"--timeout", "127.0.0.1", "out"},
        {"--keep-partial", "127.0.0.1", "-"},
        {"--unknown", "127.0.0.1", "out"},
    };
    for (const auto& arguments : mistakes) {
        std::string shown;
        for (const auto& argument : arguments)
            shown += argument + " ";
        SCOPED_TRACE(shown);
        TempDir dir;
        Outcome outcome = runReceiver({arguments, dir.path()});
        // No sender is started here. A receiver that went on to connect and was refused would end
        // with 3 instead of 2.
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_NE(outcome.err.find("--help"), std::string::npos) << outcome.err;
        EXPECT_EQ(namesIn(dir.path()), Names{});
    }
    // Both succeed without HOST and OUTPUT, and they answer on standard output, whereas the
    // mistakes above are reported on standard error.
    for (const char* option : {"--help", "--version"}) {
        Outcome outcome = runReceiver({{option}});
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_NE(outcome.out.find("filestream-receive"), std::string::npos);
    }
}

} // namespace
