// The command in its user's language: its messages translated under zh_TW,
// and what scripts read (the --sha256 line, the exit status, the numbers on
// the command line) the same in every language.
#include "files.h"
#include "language.h"
#include "receiver_harness.h"
#include "sha256.h"

#include <gtest/gtest.h>

#include <regex>

using namespace testsupport;
using receivertest::Sender;
using receivertest::streamBytes;

namespace {

ChildOutcome receiveIn(const std::string& locale, const TempDir& dir, std::vector<std::string> arguments,
                       bool terminal = false)
{
    arguments.insert(arguments.begin(), receivertest::receiverPath());
    return runInLanguage(locale, {arguments, {}, dir.path(), terminal});
}

struct Refusal {
    const char* locale;
    const char* message; // after "filestream-receive: " (and OUTPUT, for a refusal)
};

TEST(ReceiverLanguage, RefusesAnExistingFileInTheUsersLanguage)
{
    const Refusal refusals[] = {
        {"zh_TW.UTF-8", "已經存在（加上 --force 即可取代）；未連線，沒有接收任何資料"},
        {"C", "exists (--force replaces it); did not connect, nothing received"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.locale);
        TempDir dir;
        writeFile(dir / "out", {1, 2, 3});
        Sender sender({{streamBytes(3, {4, 5, 6})}});
        const ChildOutcome outcome =
            receiveIn(refusal.locale, dir, {"-p", std::to_string(sender.port()), "127.0.0.1", "out"});
        EXPECT_EQ(outcome.exitCode, 5);
        EXPECT_EQ(outcome.err, std::string("filestream-receive: out ") + refusal.message + "\n");
        EXPECT_FALSE(sender.connectionSeen());
        EXPECT_EQ(readFile(dir / "out"), (std::vector<std::uint8_t>{1, 2, 3}));
    }
}

// A result the command words from the engine's numbers, a phrase for how far
// the stream came inside it: the whole line in the user's language.
TEST(ReceiverLanguage, SaysHowAStreamEndedInTheUsersLanguage)
{
    const Refusal lines[] = {
        {"zh_TW.UTF-8", "串流不完整：已收到 5 / 10 位元組，傳送端就關閉了連線"},
        {"C", "short stream: the sender closed the connection after 5 of 10 bytes"},
    };
    for (const Refusal& line : lines) {
        SCOPED_TRACE(line.locale);
        TempDir dir;
        Sender sender({{streamBytes(10, {1, 2, 3, 4, 5})}});
        const ChildOutcome outcome =
            receiveIn(line.locale, dir, {"-q", "-p", std::to_string(sender.port()), "127.0.0.1", "out"});
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.err, std::string("filestream-receive: ") + line.message + "\n");
    }
}

// The progress line on a terminal: its units and times in the user's language
// like its words, its figures in the C form in a locale that writes a decimal
// comma too.
TEST(ReceiverLanguage, ShowsProgressInTheUsersLanguage)
{
    struct Case {
        const char* locale;
        std::vector<const char*> shown;
        const char* between; // the line with the rate and the time left
        const char* last;
    } cases[] = {
        {"zh_TW.UTF-8",
         {"0 位元組 / 293.0 KiB    0%", "293.0 KiB / 293.0 KiB  100%", "已收到 293.0 KiB（300000 位元組），費時 "},
         R"(KiB / 293\.0 KiB +[1-9][0-9]?%  每秒 [0-9]+\.[0-9] [KM]iB  還需 [0-9]\.[0-9] 秒)",
         R"(費時 [0-9]\.[0-9] 秒，每秒 [0-9]+\.[0-9] [KM]iB)"},
        {"de_DE.UTF-8",
         {"0 B of 293.0 KiB    0%", "293.0 KiB of 293.0 KiB  100%", "received 293.0 KiB (300000 bytes) in "},
         R"(KiB of 293\.0 KiB +[1-9][0-9]?%  [0-9]+\.[0-9] [KM]iB/s  [0-9]\.[0-9] s left)",
         R"( in [0-9]\.[0-9] s, [0-9]+\.[0-9] [KM]iB/s)"},
    };
    const std::vector<std::uint8_t> data = patternBytes(300000);
    const std::vector<std::uint8_t> half(data.begin(), data.begin() + 150000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        TempDir dir;
        // Header and each half after a pause, so that each state has its moment.
        Sender sender({{{}, streamBytes(300000, {}), half, {data.begin() + 150000, data.end()}}, 300ms});
        const ChildOutcome outcome =
            receiveIn(c.locale, dir, {"-p", std::to_string(sender.port()), "127.0.0.1", "out"}, true);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        for (const char* expected : c.shown)
            EXPECT_NE(outcome.err.find(expected), std::string::npos) << expected << " in: " << outcome.err;
        EXPECT_TRUE(std::regex_search(outcome.err, std::regex(c.between))) << outcome.err;
        EXPECT_TRUE(std::regex_search(outcome.err, std::regex(c.last))) << c.last << " in: " << outcome.err;
    }
}

// The digest line is for sha256sum -c and for scripts: never translated. The
// locales include one that writes numbers with a decimal comma, in which the
// command still reads --timeout=1.5 as scripts write it.
TEST(ReceiverLanguage, ScriptsReadTheSameInEveryLanguage)
{
    const std::vector<std::uint8_t> data = patternBytes(70000);
    const std::string expected = sha256Of(data) + "  out\n";

    for (const char* locale : {"C", "zh_TW.UTF-8", "de_DE.UTF-8"}) {
        SCOPED_TRACE(locale);
        TempDir dir;
        Sender sender({{streamBytes(std::uint32_t(data.size()), data)}});
        const ChildOutcome outcome = receiveIn(
            locale, dir, {"--sha256", "--timeout=1.5", "-q", "-p", std::to_string(sender.port()), "127.0.0.1", "out"});
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(outcome.out, expected);
        EXPECT_EQ(outcome.err, "");
    }
}

} // namespace
