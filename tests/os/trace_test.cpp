// Traces on standard error: whatever descriptor 2 is, a trace never waits,
// never changes descriptor 2's flags, and reaches a reader as whole blocks.
#include "files.h"

#include "os/fd.h"
#include "os/trace.h"

#include <chrono>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace testsupport;

namespace {

// Points descriptor 2 at fd for as long as the object lives.
class StandardErrorOn {
public:
    explicit StandardErrorOn(int fd) : m_saved(::dup(STDERR_FILENO))
    {
        EXPECT_GE(m_saved.get(), 0);
        EXPECT_EQ(::dup2(fd, STDERR_FILENO), STDERR_FILENO);
    }
    ~StandardErrorOn() { ::dup2(m_saved.get(), STDERR_FILENO); }

private:
    os::Fd m_saved;
};

// Block number i of a run: its number, then filler up to size bytes, so that
// a block cut short or written twice shows.
std::string block(int i, std::size_t size)
{
    std::string text = "trace " + std::to_string(i) + ":";
    text.resize(size - 1, char('a' + i % 26));
    return text + "\n";
}

// Writes count blocks; false when that did not end within a few seconds (the
// trace waited for room). The caller then frees the channel so the writer ends.
bool writeBlocksWithinBound(int count, std::size_t size, std::future<void>& writer)
{
    writer = std::async(std::launch::async, [count, size] {
        for (int i = 0; i < count; ++i) {
            const std::string text = block(i, size);
            os::writeTrace(text.data(), text.size());
        }
    });
    return writer.wait_for(10s) == std::future_status::ready;
}

std::string whatThePipeHolds(int fd)
{
    std::string all;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return all;
        all.append(buffer, std::size_t(got));
    }
}

// The first n blocks of a run, as they were written.
std::string blocks(int n, std::size_t size)
{
    std::string all;
    for (int i = 0; i < n; ++i)
        all += block(i, size);
    return all;
}

} // namespace

TEST(Trace, APipeNobodyReadsLosesWholeBlocksAndNeverHoldsTheProgram)
{
    // Of a size that doesn't divide the pipe's 64 KiB, so that a block which
    // didn't fit whole would show up as a piece.
    constexpr std::size_t size = 3000;
    constexpr int count = 100; // well over 64 KiB
    // Ends after the pipe, should a trace be stuck on it.
    std::future<void> tracing;
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    os::Fd reader(ends[0]), writer(ends[1]);
    const int flagsBefore = ::fcntl(writer.get(), F_GETFL);

    bool ended;
    int flagsAfter;
    {
        StandardErrorOn redirected(writer.get());
        ended = writeBlocksWithinBound(count, size, tracing);
        flagsAfter = ::fcntl(STDERR_FILENO, F_GETFL);
    }
    writer.reset();
    ::fcntl(reader.get(), F_SETFL, O_NONBLOCK);
    const std::string got = whatThePipeHolds(reader.get());
    EXPECT_TRUE(ended) << "a trace waited for the pipe to be read";
    EXPECT_EQ(flagsAfter, flagsBefore) << "descriptor 2's flags were changed";
    EXPECT_LT(got.size(), count * size);
    ASSERT_EQ(got.size() % size, 0u);
    EXPECT_EQ(got, blocks(int(got.size() / size), size));
}

TEST(Trace, ASocketNobodyReadsNeverHoldsTheProgramNorRaisesSigpipe)
{
    std::future<void> tracing;
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    os::Fd peer(ends[0]), ours(ends[1]);
    const int flagsBefore = ::fcntl(ours.get(), F_GETFL);
    bool filled, afterClose;
    int flagsAfter;
    {
        StandardErrorOn redirected(ours.get());
        filled = writeBlocksWithinBound(400, 1000, tracing);
        flagsAfter = ::fcntl(STDERR_FILENO, F_GETFL);
        // A reader that has gone away: the default SIGPIPE would end this test run.
        peer.reset();
        afterClose = writeBlocksWithinBound(1, 1000, tracing);
    }
    if (!filled)
        peer.reset();
    EXPECT_TRUE(filled) << "a trace waited for the socket to be read";
    EXPECT_TRUE(afterClose);
    EXPECT_EQ(flagsAfter, flagsBefore);
}

TEST(Trace, ARegularFileIsWrittenWhereItStandsNotFromItsStart)
{
    TempDir dir;
    const auto path = dir / "stderr.log";
    os::Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_EQ(::write(file.get(), "earlier output\n", 15), 15);
    {
        StandardErrorOn redirected(file.get());
        os::writeTrace("first trace\n", 12);
        os::writeTrace("second trace\n", 13);
    }
    const auto bytes = readFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "earlier output\nfirst trace\nsecond trace\n");
}

TEST(Trace, StandardErrorPointedElsewhereIsFollowed)
{
    TempDir dir;
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    os::Fd reader(ends[0]), writer(ends[1]);
    os::Fd file(::open((dir / "log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    {
        StandardErrorOn redirected(writer.get());
        os::writeTrace("to the pipe\n", 12);
    }
    {
        StandardErrorOn redirected(file.get());
        os::writeTrace("to the file\n", 12);
    }
    writer.reset();
    EXPECT_EQ(whatThePipeHolds(reader.get()), "to the pipe\n");
    const auto bytes = readFile(dir / "log");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "to the file\n");
}

TEST(Trace, ABlockIsCutToTheLimitAtACharacterBoundary)
{
    const std::size_t limit = os::TraceBlockLimit;
    const std::string e = "\xC3\xA9";            // é, two bytes
    const std::string zhong = "\xE4\xB8\xAD";    // 中, three bytes
    const std::string face = "\xF0\x9F\x98\x80"; // 😀, four bytes
    struct Case {
        std::string text;
        std::size_t kept;
    } cases[] = {
        {std::string(limit, 'a'), limit},
        {std::string(limit, 'a') + "b", limit},
        {std::string(limit - 1, 'a') + e, limit - 1},
        {std::string(limit - 2, 'a') + e + "b", limit},
        {std::string(limit - 2, 'a') + zhong + "b", limit - 2},
        {std::string(limit - 1, 'a') + zhong, limit - 1},
        {std::string(limit - 3, 'a') + face, limit - 3},
        {std::string(limit - 4, 'a') + face + "b", limit},
        // Bytes that are not UTF-8 are cut at the limit, never dropped whole.
        {std::string(limit + 10, '\x80'), limit},
        {std::string(limit - 1, 'a') + "\x80\x80", limit},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        EXPECT_EQ(os::traceBlockLength(c.text.data(), c.text.size()), c.kept);
        // And as written: one block, no more.
        os::Fd file(::open((dir / "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        {
            StandardErrorOn redirected(file.get());
            os::writeTrace(c.text.data(), c.text.size());
        }
        const auto bytes = readFile(dir / "log");
        const std::string written(bytes.begin(), bytes.end());
        EXPECT_EQ(written.size(), c.kept);
        EXPECT_TRUE(written == c.text.substr(0, c.kept));
    }
}

TEST(Trace, ALineIsItsWritersNameAndTextCutToWholeCharactersKeepingTheLineEnd)
{
    const std::size_t limit = os::TraceBlockLimit;
    const std::string zhong = "\xE4\xB8\xAD"; // 中, three bytes
    struct Case {
        std::string text;
        std::string written;
    } cases[] = {
        {"fine", "p: fine\n"},
        {std::string(limit - 5, 'a'), "p: " + std::string(limit - 5, 'a') + "\n"},
        {std::string(limit - 4, 'a'), "p: " + std::string(limit - 5, 'a') + "\n"},
        {std::string(limit, 'a'), "p: " + std::string(limit - 5, 'a') + "\n"},
        {std::string(limit - 6, 'a') + zhong, "p: " + std::string(limit - 6, 'a') + "\n"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        os::Fd file(::open((dir / "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        {
            StandardErrorOn redirected(file.get());
            os::writeTraceLine("p", c.text);
        }
        const auto bytes = readFile(dir / "log");
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.written);
    }
}
