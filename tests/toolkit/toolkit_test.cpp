// The toolkit's own promises, where a fault in it would let faults elsewhere
// pass: a Qt warning nobody expects fails the test it comes in, an expected
// one doesn't (and an expectation that never comes true fails); the one
// reader keeps only the header of a stream it is asked to count; a golden
// file tells apart outputs that differ in any byte, and takes a port out of
// them without touching other numbers; a child's standard error left unread
// holds the child's next write; the SHA-256 a test expects is the published one.
#include "child_process.h"
#include "files.h"
#include "golden.h"
#include "open_file_limit.h"
#include "process_state.h"
#include "qt_warnings.h"
#include "receiver.h"
#include "sha256.h"

#include "filestream/filestream.h"

#include <QtGlobal>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <set>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace testsupport;

TEST(QtWarnings, OneNobodyExpectsFailsTheTestAndAnExpectedOneDoesNot)
{
    EXPECT_NONFATAL_FAILURE(qWarning("a warning nobody expects"), "unexpected Qt warning: a warning nobody expects");
    EXPECT_NONFATAL_FAILURE(qCritical("a critical message nobody expects"), "unexpected Qt warning");
    {
        ExpectedQtWarning expected("expected here");
        qWarning("a warning expected here, twice");
        qWarning("a warning expected here, twice");
        EXPECT_EQ(expected.seen(), 2);
    }
    EXPECT_NONFATAL_FAILURE(qWarning("expected here no longer"), "unexpected Qt warning");
    EXPECT_NONFATAL_FAILURE({ ExpectedQtWarning never("a warning that never comes"); }, "never came");
    {
        ExpectedQtWarning mayCome("a warning that may come", ExpectedQtWarning::AnyNumber);
    }
}

TEST(QtWarnings, OneFromAnotherThreadFailsTheTestToo)
{
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(std::thread([] { qWarning("a warning from a thread"); }).join(),
                                           "unexpected Qt warning: a warning from a thread");
}

TEST(ConnectionReader, KeepsTheHeaderAloneOfAStreamItCountsAndSeesTheEnd)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const auto content = patternBytes(300000);
    std::thread writer([&] {
        const auto stream = streamOf(content);
        for (std::size_t done = 0; done < stream.size();) {
            const ssize_t n = ::send(pair[1], stream.data() + done, stream.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        ::close(pair[1]);
    });
    const Received got = readToEnd(pair[0], 10s, Keep::Header);
    writer.join();
    ::close(pair[0]);
    EXPECT_EQ(got.bytes.size(), filestream::HeaderWidth);
    EXPECT_EQ(got.announced(), content.size());
    EXPECT_EQ(got.count, filestream::HeaderWidth + content.size());
    EXPECT_TRUE(got.closedBySender);
    EXPECT_TRUE(got.ended());
}

// A test that lowers the open-file limit and then fails an assertion must
// leave the next tests of its program the limit they had.
TEST(OpenFileLimit, IsPutBackWhenAnAssertionEndsTheTestEarly)
{
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    EXPECT_FATAL_FAILURE(
        {
            const OpenFileLimit limit(highestOpenDescriptor() + 32);
            ASSERT_TRUE(limit.lowered());
            FAIL() << "ended early";
        },
        "ended early");
    rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_cur);
}

TEST(GoldenText, OutputsThatDifferInAnyByteReadDifferently)
{
    const std::string outputs[] = {"",
                                   "\n",
                                   "line",
                                   "line\n",
                                   "line\n\n",
                                   "a\\x0d",
                                   "a\r",
                                   "a\\\\r",
                                   "\\ no line feed at the end",
                                   "\xe7\xb5\x90",
                                   "\xe7\xb5",
                                   "\x80",
                                   "\\x80"};
    std::set<std::string> shown;
    for (const std::string& output : outputs)
        EXPECT_TRUE(shown.insert(shownBytes(output)).second) << shownBytes(output);
    EXPECT_EQ(shownBytes("結束\n\x01\xff"), "| 結束\n| \\x01\\xff\n\\ no line feed at the end\n");
}

TEST(GoldenText, APortIsReplacedWhereItStandsAsAWholeNumber)
{
    EXPECT_EQ(withPlaceholders("port 40000: after 140000 of 400001 bytes, 40000", {{"40000", "<PORT>"}}),
              "port <PORT>: after 140000 of 400001 bytes, <PORT>");
    EXPECT_EQ(withPlaceholders("in /tmp/x/a and /tmp/x", {{"/tmp/x", "<DIR>"}}), "in <DIR>/a and <DIR>");
}

// A program whose standard error nobody reads waits on its next write to it,
// as on a pipe whose reader has stopped: the tests that say a layer never
// waits there lean on it.
TEST(ChildProcess, AStandardErrorLeftUnreadHoldsTheChildsNextWrite)
{
    const auto writeOneLine = [] { return ::write(STDERR_FILENO, "line\n", 5) == 5 ? 0 : 1; };
    const ChildOutcome held = runChild({.argv = {}, .errorUnread = true, .instead = writeOneLine}, 1s);
    EXPECT_FALSE(held.ended);
    const ChildOutcome read = runChild({.argv = {}, .instead = writeOneLine}, 10s);
    EXPECT_TRUE(read.ended);
    EXPECT_EQ(read.err, "line\n");
}

// Every expected digest of the tests comes from here: held to the published
// values, for no bytes and for "abc", of bytes and of a file.
TEST(Sha256, IsThePublishedDigestOfBytesAndOfAFile)
{
    EXPECT_EQ(sha256Of({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    EXPECT_EQ(sha256Of(bytesOf("abc")), abc);
    TempDir dir;
    writeFile(dir / "abc", bytesOf("abc"));
    EXPECT_EQ(sha256OfFile(dir / "abc"), abc);
    EXPECT_EQ(inGroupsInCapitals(abc), "BA7816BF 8F01CFEA 414140DE 5DAE2223 B00361A3 96177A9C B410FF61 F20015AD");
}
