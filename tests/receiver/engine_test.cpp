// The receiving engine in-process, against real senders on loopback: each way
// a receive can end, with what it leaves on disk and the SHA-256 it reports,
// and a cancel from another thread at each stage (waiting to connect,
// mid-data, while the file is being synced).
#include "digest_feed.h"
#include "files.h"
#include "filestream/filestream.h"
#include "held_sync.h"
#include "os/process.h"
#include "os/seam.h"
#include "receiver/engine.h"
#include "receiver/engine/digest.h"
#include "receiver/engine/output.h"
#include "receiver/messages.h"
#include "receiver_harness.h"
#include "refused_renames.h"
#include "seam_restorer.h"
#include "sha256.h"
#include "slow_hashing.h"
#include "stderr_capture.h"
#include "unanswered_host.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <variant>

namespace {

using namespace receivertest;
using receiver::Outcome;
using testsupport::handInPieces;
using testsupport::readingBackFrom;
using testsupport::sha256Of;
using testsupport::TempDir;
using Ending = Sender::Ending;

bool isRegularFile(int fd)
{
    struct stat status{};
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// What finish() gives, empty when it gives no digest (and no error).
std::string digestOf(receiver::StreamDigest& digest)
{
    os::Result<std::optional<std::string>> digested = digest.finish();
    EXPECT_TRUE(digested) << digested.error().call;
    return digested ? digested->value_or("") : "";
}

// Which way a receive ended: the alternative's place in Outcome.
template <class T, class Variant>
struct PlaceIn;
template <class T, class... Ts>
struct PlaceIn<T, std::variant<Ts...>> {
    static constexpr std::size_t value = [] {
        std::size_t place = 0;
        (void)((std::is_same_v<T, Ts> ? true : (++place, false)) || ...);
        return place;
    }();
};
template <class End>
constexpr std::size_t endedAs = PlaceIn<End, Outcome>::value;

// How far the stream came, where the way it ended says: the whole stream for
// Whole, nothing for an end before connecting.
std::optional<receiver::StreamPosition> positionOf(const Outcome& outcome)
{
    return std::visit(
        [](const auto& end) -> std::optional<receiver::StreamPosition> {
            using End = std::decay_t<decltype(end)>;
            if constexpr (std::is_same_v<End, receiver::Whole>)
                return receiver::StreamPosition{filestream::HeaderWidth, end.bytes, end.bytes};
            else if constexpr (std::is_same_v<End, receiver::Long>) // every announced byte, and more
                return receiver::StreamPosition{filestream::HeaderWidth, end.announced, end.announced};
            else if constexpr (requires { end.at.value(); })
                return end.at;
            else if constexpr (requires { end.at.received; })
                return end.at;
            else
                return std::nullopt;
        },
        outcome);
}

// Records what the engine reports, from the engine's thread.
struct Recorder : receiver::Observer {
    void waiting() override { waited = true; }
    void advanced(std::uint64_t k) override { received = k; }
    void finished(const Outcome& outcome) override
    {
        ++finishedCalls;
        finishedWith = outcome.index();
    }
    std::atomic<bool> waited{false};
    std::atomic<std::uint64_t> received{0};
    int finishedCalls = 0;
    std::size_t finishedWith = 0;
};

// A receive from the sender on loopback into 'output'.
receiver::Request requestFrom(const Sender& sender, const std::filesystem::path& output)
{
    receiver::Request request;
    request.host = "127.0.0.1";
    request.port = sender.port();
    request.output = output.string();
    return request;
}

enum class CancelWhen { Never, Waiting, MidData, Syncing };

constexpr std::size_t Half = 150000;

// What the result says of how far the stream came, for a front to word.
struct Seen {
    bool connected = true;
    std::int64_t received = -1;  // -1: not checked (how much arrives before a reset varies)
    std::int64_t announced = -1; // -1: no header arrived
};

struct Row {
    const char* name;
    Sender::Script (*script)();
    std::size_t outcome; // endedAs<...>
    Seen seen;
    std::size_t wholeSize = 0; // for Whole: the pattern's size, on disk and hashed
    CancelWhen cancel = CancelWhen::Never;
    bool listens = true;
    bool silenceLimit = false;
};

Bytes half()
{
    return testsupport::patternBytes(Half);
}

const Row rows[] = {
    {"WholeEmpty", [] { return Sender::Script{{streamBytes(0, {})}}; }, endedAs<receiver::Whole>, {true, 0, 0}, 0},
    {"WholeOneByte",
     [] { return Sender::Script{{streamBytes(1, testsupport::patternBytes(1))}}; },
     endedAs<receiver::Whole>,
     {true, 1, 1},
     1},
    {"Whole64MiB",
     [] { return Sender::Script{{streamBytes(64 << 20, testsupport::patternBytes(64 << 20))}}; },
     endedAs<receiver::Whole>,
     {true, 64 << 20, 64 << 20},
     64 << 20},
    {"Short",
     [] { return Sender::Script{{streamBytes(2 * Half, half())}}; },
     endedAs<receiver::Short>,
     {true, Half, 2 * Half}},
    {"Reset",
     [] { return Sender::Script{{streamBytes(2 * Half, half())}, 0ms, Ending::Reset}; },
     endedAs<receiver::Reset>,
     {true, -1, 2 * Half}},
    {"LongByOne",
     [] { return Sender::Script{{streamBytes(Half, testsupport::patternBytes(Half + 1))}}; },
     endedAs<receiver::Long>,
     {true, Half, Half}},
    {"SilentWithALimit",
     [] { return Sender::Script{{streamBytes(2 * Half, half())}, 0ms, Ending::StaySilent}; },
     endedAs<receiver::Silent>,
     {true, Half, 2 * Half},
     0,
     CancelWhen::Never,
     true,
     true},
    {"CancelledWhileWaiting",
     [] { return Sender::Script{}; },
     endedAs<receiver::Cancelled>,
     {false, 0, -1},
     0,
     CancelWhen::Waiting,
     false},
    {"CancelledMidData",
     [] { return Sender::Script{{streamBytes(2 * Half, half())}, 0ms, Ending::StaySilent}; },
     endedAs<receiver::Cancelled>,
     {true, Half, 2 * Half},
     0,
     CancelWhen::MidData},
    {"CancelledWhileSyncing",
     [] { return Sender::Script{{streamBytes(2 * Half, testsupport::patternBytes(2 * Half))}}; },
     endedAs<receiver::Cancelled>,
     {true, 2 * Half, 2 * Half},
     0,
     CancelWhen::Syncing},
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

class Engine : public testing::TestWithParam<Row> {};

// Waits, within a bound, for what the row cancels at.
bool reached(CancelWhen when, const Recorder& recorder, const std::optional<testsupport::HeldSyncs>& syncs)
{
    for (int i = 0; i < 2000; ++i) {
        if ((when == CancelWhen::Waiting && recorder.waited) ||
            (when == CancelWhen::MidData && recorder.received == Half) ||
            (when == CancelWhen::Syncing && syncs && syncs->held()))
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST_P(Engine, EndsAsTheStreamDidAndLeavesOnlyAWholeFile)
{
    const Row& row = GetParam();
    TempDir dir;
    Sender sender(row.script(), row.listens);
    receiver::Request request = requestFrom(sender, dir / "out");
    request.sha256 = true;
    request.wait = row.cancel == CancelWhen::Waiting;
    if (row.silenceLimit)
        request.silence = 300ms;
    std::optional<testsupport::HeldSyncs> syncs;
    if (row.cancel == CancelWhen::Syncing)
        syncs.emplace();

    auto cancellation = receiver::Cancellation::create();
    ASSERT_TRUE(cancellation);
    Recorder recorder;
    auto running = std::async(std::launch::async, [&] { return receiver::receive(request, recorder, **cancellation); });
    if (row.cancel != CancelWhen::Never) {
        EXPECT_TRUE(reached(row.cancel, recorder, syncs));
        (*cancellation)->cancel();
        if (syncs)
            syncs->release();
    }
    ASSERT_EQ(running.wait_for(20s), std::future_status::ready);
    const Outcome outcome = running.get();
    syncs.reset();

    EXPECT_EQ(outcome.index(), row.outcome);
    const std::optional<receiver::StreamPosition> at = positionOf(outcome);
    EXPECT_EQ(at.has_value(), row.seen.connected);
    if (at && row.seen.received >= 0) {
        EXPECT_EQ(at->received, std::uint64_t(row.seen.received));
    }
    if (at) {
        EXPECT_EQ(at->announced,
                  row.seen.announced >= 0 ? std::optional<std::uint64_t>(row.seen.announced) : std::nullopt);
    }
    EXPECT_EQ(recorder.finishedCalls, 1);
    EXPECT_EQ(recorder.finishedWith, outcome.index());
    if (const auto* whole = std::get_if<receiver::Whole>(&outcome)) {
        const Bytes data = testsupport::patternBytes(row.wholeSize);
        EXPECT_EQ(whole->bytes, row.wholeSize);
        EXPECT_EQ(whole->savedAs, request.output);
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out"});
        EXPECT_TRUE(testsupport::readFile(dir / "out") == data);
        EXPECT_EQ(whole->sha256, sha256Of(data));
    } else {
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Engine, testing::ValuesIn(rows), [](const auto& info) { return info.param.name; });

// The hashing falls behind a stream that arrives at full speed, so that when
// the stream ends, data handed over still waits to be hashed: the digest is
// still that of every byte, not of what was hashed by then. Into a file, a
// thread reads it back; onto standard output, with one core the receive loop
// hashes, with four a thread over a ring of buffers does.
TEST(Engine, TheDigestIsOfTheWholeStreamWhenHashingLagsBehind)
{
    const Bytes data = testsupport::patternBytes(4 << 20);
    for (auto [intoFile, cores] : {std::pair{true, 1}, {false, 1}, {false, 4}}) {
        SCOPED_TRACE(std::string(intoFile ? "into a file" : "onto standard output") + ", " + std::to_string(cores) +
                     " cores");
        TempDir dir;
        Sender sender({{streamBytes(std::uint32_t(data.size()), data)}});
        receiver::Request request = requestFrom(sender, intoFile ? dir / "out" : std::filesystem::path("-"));
        request.sha256 = true;
        auto cancellation = receiver::Cancellation::create();
        ASSERT_TRUE(cancellation);
        testsupport::SeamRestorer restorer;
        os::systemCalls().coresAllowed = [cores] { return cores; };
        Recorder recorder;
        testsupport::SlowHashing slow(100ms);
        std::optional<StdoutCapture> written;
        if (!intoFile)
            written.emplace();
        const Outcome outcome = receiver::receive(request, recorder, **cancellation, slow);
        const std::string standardOutput = written ? written->text() : "";
        EXPECT_GT(slow.delayedUpdates(), 1) << "the hashing was not held back";
        const auto* whole = std::get_if<receiver::Whole>(&outcome);
        ASSERT_TRUE(whole) << outcome.index();
        if (intoFile) {
            EXPECT_TRUE(testsupport::readFile(dir / "out") == data);
        } else {
            EXPECT_TRUE(Bytes(standardOutput.begin(), standardOutput.end()) == data);
        }
        EXPECT_EQ(whole->sha256, sha256Of(data));
    }
}

std::string repeated(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// The name a file is kept under when its own was taken: " (TAG)" before the
// extension, the stem cut on a character boundary so that the whole fits the
// folder's limit.
TEST(TaggedName, FitsTheFolderAndKeepsTheExtension)
{
    const std::string x = "x", zh = "\xe6\xaa\x94"; // 檔, three bytes
    struct Case {
        std::string name;
        std::string tag;
        std::string expected;
    } cases[] = {
        // 249, 253 and 255 bytes, ASCII and three-byte characters, against the common 255.
        {repeated(x, 245) + ".bin", "2", repeated(x, 245) + " (2).bin"},
        {repeated(x, 249) + ".bin", "2", repeated(x, 247) + " (2).bin"},
        {repeated(x, 251) + ".bin", "2", repeated(x, 247) + " (2).bin"},
        {repeated(zh, 82) + ".md", "2", repeated(zh, 82) + " (2).md"},
        {repeated(zh, 83) + ".bin", "2", repeated(zh, 82) + " (2).bin"},
        {repeated(zh, 84) + ".md", "2", repeated(zh, 82) + " (2).md"},
        // More digits leave less room.
        {repeated(x, 249) + ".bin", "999", repeated(x, 245) + " (999).bin"},
        {repeated(x, 249) + ".bin", "a1B2c3", repeated(x, 242) + " (a1B2c3).bin"},
        // A leading dot starts the name; no extension; two dots: the last is the extension's.
        {".profile", "2", ".profile (2)"},
        {".config.bak", "2", ".config (2).bak"},
        {"README", "2", "README (2)"},
        {"archive.tar.gz", "2", "archive.tar (2).gz"},
        {repeated(x, 255), "2", repeated(x, 251) + " (2)"},
        {repeated(zh, 85), "2", repeated(zh, 83) + " (2)"},
        // An extension too long to leave room for the stem is cut as part of it.
        {"a." + repeated("e", 253), "2", "a." + repeated("e", 249) + " (2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " (" + std::to_string(c.name.size()) + " bytes)");
        const std::string tagged = receiver::taggedName(c.name, c.tag, 255);
        EXPECT_EQ(tagged, c.expected);
        EXPECT_LE(tagged.size(), 255u);
    }
}

// A whole file whose name is taken while it arrives is kept, never removed:
// beside the other file under a free name that fits the folder, or, when every
// such name is taken, under the hidden file's own tag, or its hidden name.
TEST(Engine, KeepsAWholeFileWhoseNameWasTakenWhereverItCan)
{
    const std::string zh = "\xe6\xaa\x94"; // 檔
    struct Case {
        const char* what;
        std::string name;
        int takenNumbers;     // "NAME (2).EXT" to "NAME (N).EXT" are taken too
        bool tagTaken;        // and so is "NAME (TAG).EXT"
        std::string keptName; // "{tag}": the hidden file's six characters; "{hidden}": its name
    } cases[] = {
        {"253 bytes of ASCII", repeated("x", 249) + ".bin", 0, false, repeated("x", 247) + " (2).bin"},
        {"253 bytes of three-byte characters", repeated(zh, 83) + ".bin", 0, false, repeated(zh, 82) + " (2).bin"},
        {"a leading dot", ".profile", 2, false, ".profile (3)"},
        {"every number taken", "out.bin", 999, false, "out ({tag}).bin"},
        {"every visible name taken", "out.bin", 999, true, "{hidden}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Bytes data = testsupport::patternBytes(3000);
        Sender late({{streamBytes(3000, data)}}, false);
        receiver::Request request = requestFrom(late, dir / c.name);
        request.wait = true;
        request.keepBesideIfTaken = true;
        for (int number = 2; number <= c.takenNumbers; ++number)
            testsupport::writeFile(dir / receiver::taggedName(c.name, std::to_string(number), 255), {9});
        auto cancellation = receiver::Cancellation::create();
        ASSERT_TRUE(cancellation);
        Recorder recorder;
        auto running =
            std::async(std::launch::async, [&] { return receiver::receive(request, recorder, **cancellation); });
        // The hidden file is made before connecting: another program takes the name now.
        std::string hidden;
        for (int i = 0; i < 2000 && hidden.empty(); ++i) {
            for (const std::string& name : namesIn(dir.path()))
                if (name[0] == '.' && name != c.name && name.size() > 7 && name[name.size() - 7] == '.')
                    hidden = name;
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_FALSE(hidden.empty());
        const std::string tag = hidden.substr(hidden.size() - 6);
        testsupport::writeFile(dir / c.name, {7});
        if (c.tagTaken)
            testsupport::writeFile(dir / receiver::taggedName(c.name, tag, 255), {8});
        late.listen();
        ASSERT_EQ(running.wait_for(20s), std::future_status::ready);
        const Outcome outcome = running.get();

        std::string kept = c.keptName == "{hidden}" ? hidden : c.keptName;
        if (std::size_t at = kept.find("{tag}"); at != std::string::npos)
            kept.replace(at, 5, tag);
        const auto* whole = std::get_if<receiver::Whole>(&outcome);
        ASSERT_TRUE(whole) << outcome.index();
        EXPECT_EQ(whole->savedAs, (dir / kept).string());
        ASSERT_TRUE(whole->elsewhere);
        EXPECT_EQ(whole->elsewhere->why, receiver::WriteStep::Taken);
        EXPECT_TRUE(testsupport::readFile(dir / kept) == data);
        EXPECT_EQ(testsupport::readFile(dir / c.name), (Bytes{7}));
        // The other program's file and the one kept, beside the names taken before.
        EXPECT_EQ(namesIn(dir.path()).size(), std::size_t(std::max(c.takenNumbers - 1, 0) + 2 + c.tagTaken));
    }
}

// A folder that refuses to name the whole file (its permissions changed, say,
// while it arrived): a receive that keeps whole files keeps it under its
// hidden name and says why; the command's leaves nothing, as it promises.
TEST(Engine, AWholeFileThatCannotBeNamedIsKeptUnderItsHiddenNameWhenAsked)
{
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept whole" : "the command's way");
        TempDir dir;
        const Bytes data = testsupport::patternBytes(3000);
        Sender sender({{streamBytes(3000, data)}});
        receiver::Request request = requestFrom(sender, dir / "out.bin");
        request.keepBesideIfTaken = keep;
        auto cancellation = receiver::Cancellation::create();
        ASSERT_TRUE(cancellation);
        Recorder recorder;
        testsupport::RefusedRenames refused(EACCES);
        const Outcome outcome = receiver::receive(request, recorder, **cancellation);
        EXPECT_GT(refused.refused(), 0);
        const std::vector<std::string> names = namesIn(dir.path());
        if (!keep) {
            const auto* failed = std::get_if<receiver::CannotWrite>(&outcome);
            ASSERT_TRUE(failed) << outcome.index();
            EXPECT_EQ(failed->step, receiver::WriteStep::Name);
            EXPECT_EQ(failed->error, (os::Error{"renameat2", EACCES}));
            EXPECT_TRUE(names.empty());
            continue;
        }
        const auto* whole = std::get_if<receiver::Whole>(&outcome);
        ASSERT_TRUE(whole) << outcome.index();
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].substr(0, 9), ".out.bin.");
        EXPECT_EQ(whole->savedAs, (dir / names[0]).string());
        ASSERT_TRUE(whole->elsewhere);
        EXPECT_EQ(whole->elsewhere->why, receiver::WriteStep::Name);
        EXPECT_EQ(whole->elsewhere->error, (os::Error{"renameat2", EACCES}));
        EXPECT_TRUE(testsupport::readFile(dir / names[0]) == data);
    }
}

// A receive from the toolkit's host that doesn't answer, into 'dir', keeping
// on trying, on a thread inside the host's namespace while 'meanwhile' runs;
// cancelled should it outlast 20 s.
struct FromTheUnansweredHost {
    Outcome outcome;
    bool ended = false;
    std::chrono::steady_clock::duration took{};
};

FromTheUnansweredHost receiveFromTheUnansweredHost(
    testsupport::UnansweredHost& host, receiver::Request request, const TempDir& dir, receiver::Observer& observer,
    const std::function<void()>& meanwhile = [] {})
{
    request.host = testsupport::UnansweredHost::Address;
    request.output = (dir / "out").string();
    request.wait = true;
    auto cancellation = receiver::Cancellation::create();
    if (!cancellation) {
        ADD_FAILURE() << "no cancellation";
        return {};
    }
    const auto start = std::chrono::steady_clock::now();
    auto running = std::async(std::launch::async, [&] {
        testsupport::UnansweredHost::Inside inside(host);
        return receiver::receive(request, observer, **cancellation);
    });
    meanwhile();
    const bool ended = running.wait_for(20s) == std::future_status::ready;
    if (!ended)
        (*cancellation)->cancel();
    Outcome outcome = running.get();
    return {std::move(outcome), ended, std::chrono::steady_clock::now() - start};
}

// A host that doesn't answer at all is no sender that isn't listening yet: the
// front is told once the notice has passed, and the attempt ends at the limit,
// long before the system's two minutes, even when asked to keep trying (which
// is for refusals).
TEST(Engine, AHostThatDoesNotAnswerIsToldAndGivenUpAtTheLimit)
{
    testsupport::UnansweredHost host;
    if (!host.whyNot().empty())
        GTEST_SKIP() << host.whyNot();
    TempDir dir;
    receiver::Request request;
    request.unansweredNotice = 300ms;
    request.connectLimit = 1500ms;
    struct Watch : Recorder {
        void unanswered() override
        {
            ++unansweredCalls;
            unansweredBeforeTheEnd = finishedCalls == 0;
        }
        std::atomic<int> unansweredCalls{0};
        std::atomic<bool> unansweredBeforeTheEnd{false};
    } watch;
    const FromTheUnansweredHost received = receiveFromTheUnansweredHost(host, request, dir, watch);
    ASSERT_TRUE(received.ended) << "still connecting after 20 s";
    EXPECT_GE(received.took, 1500ms);
    const auto* none = std::get_if<receiver::NoConnection>(&received.outcome);
    ASSERT_TRUE(none) << received.outcome.index();
    EXPECT_EQ(none->lastAttempt.code, ETIMEDOUT);
    EXPECT_FALSE(none->waitLimitReached);
    EXPECT_EQ(watch.unansweredCalls, 1);
    EXPECT_TRUE(watch.unansweredBeforeTheEnd);
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

// A host that was unanswered and then refuses is there after all, its sender
// not listening yet: the front is told so, and the wait goes on.
TEST(Engine, AHostThatAnswersAfterAllIsToldSoAndWaitedFor)
{
    testsupport::UnansweredHost host;
    if (!host.whyNot().empty())
        GTEST_SKIP() << host.whyNot();
    TempDir dir;
    receiver::Request request;
    request.waitLimit = 5s;
    request.unansweredNotice = 300ms;
    request.connectLimit = 4s;
    struct Watch : Recorder {
        void unanswered() override { events += "unanswered "; }
        void answered() override { events += "answered "; }
        std::string events; // on the engine's thread only, read once it has ended
    } watch;
    const FromTheUnansweredHost received = receiveFromTheUnansweredHost(host, request, dir, watch, [&] {
        std::this_thread::sleep_for(500ms); // past the notice; the attempt's SYN is sent again after a second
        EXPECT_TRUE(host.startRefusing());
    });
    ASSERT_TRUE(received.ended) << "still connecting after 20 s";
    EXPECT_EQ(watch.events, "unanswered answered ");
    EXPECT_TRUE(watch.waited);
    const auto* none = std::get_if<receiver::NoConnection>(&received.outcome);
    ASSERT_TRUE(none) << received.outcome.index();
    EXPECT_TRUE(none->waitLimitReached);
    EXPECT_EQ(none->lastAttempt.code, ECONNREFUSED);
}

// A receive as the command makes it, into the folder given, and the command's
// words and exit code for how it ended.
struct Worded {
    Outcome outcome;
    std::string said;
    int exitCode;
};

Worded receivedAsTheCommandSays(const receiver::Request& request)
{
    auto cancellation = receiver::Cancellation::create();
    EXPECT_TRUE(cancellation);
    receiver::Observer quiet;
    Outcome outcome = receiver::receive(request, quiet, **cancellation);
    std::string said = receiver::failureMessage(outcome, request, 0);
    const int exitCode = receiver::exitCodeOf(outcome);
    return {std::move(outcome), std::move(said), exitCode};
}

// A disk that takes the writes but can't make the file durable (as after a
// write-back error): the file is never named OUTPUT, and an OUTPUT that was
// there to be replaced stays as it was.
TEST(Engine, AFileTheDiskCannotSyncIsNeverNamedOutput)
{
    const Bytes data = testsupport::patternBytes(300000);
    testsupport::SeamRestorer restorer;
    os::systemCalls().sync = [](int fd) {
        if (!isRegularFile(fd))
            return os::realSystemCalls().sync(fd);
        errno = EIO;
        return -1;
    };
    for (bool force : {false, true}) {
        SCOPED_TRACE(force ? "replacing an existing OUTPUT" : "a new OUTPUT");
        TempDir dir;
        if (force)
            testsupport::writeFile(dir / "out", {'o', 'l', 'd'});
        Sender sender({{streamBytes(300000, data)}});
        receiver::Request request = requestFrom(sender, dir / "out");
        request.replace = force;
        const Worded worded = receivedAsTheCommandSays(request);
        EXPECT_EQ(worded.exitCode, 5);
        const auto* failed = std::get_if<receiver::CannotWrite>(&worded.outcome);
        ASSERT_TRUE(failed) << worded.said;
        EXPECT_EQ(failed->step, receiver::WriteStep::Sync);
        EXPECT_EQ(failed->error, (os::Error{"fsync", EIO}));
        EXPECT_EQ(worded.said, "cannot write " + request.output + ": Input/output error, after 300000 of 300000 bytes");
        EXPECT_EQ(namesIn(dir.path()), force ? std::vector<std::string>{"out"} : std::vector<std::string>{});
        if (force) {
            EXPECT_EQ(testsupport::readFile(dir / "out"), (Bytes{'o', 'l', 'd'}));
        }
    }
}

// A file system that has no RENAME_NOREPLACE (as some network and FUSE ones
// have not) answers EINVAL: the file is linked and unlinked instead, still
// named whole, never over a file that appeared meanwhile, and nothing hidden
// is left.
TEST(Engine, WithoutRenameNoReplaceTheFileIsStillNamedAsSafelyAndNothingHiddenIsLeft)
{
    const Bytes data = testsupport::patternBytes(300000);
    const Bytes half(data.begin(), data.begin() + 150000);
    testsupport::RefusedRenames refused(EINVAL);
    struct Case {
        const char* name;
        Bytes stream;
        bool keepPartial;
        int exitCode;
        const char* named; // the one file left
        Bytes stored;
    } cases[] = {
        {"whole", streamBytes(300000, data), false, 0, "out", data},
        {"short, keeping the partial", streamBytes(300000, half), true, 1, "out.partial", half},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Sender sender({{c.stream}});
        receiver::Request request = requestFrom(sender, dir / "out");
        request.keepPartial = c.keepPartial;
        const Worded worded = receivedAsTheCommandSays(request);
        EXPECT_EQ(worded.exitCode, c.exitCode) << worded.said;
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{c.named});
        EXPECT_TRUE(testsupport::readFile(dir / c.named) == c.stored);
        EXPECT_EQ(std::filesystem::status(dir / c.named).permissions(),
                  std::filesystem::perms(0666 & ~os::fileModeMask()));
    }
    {
        SCOPED_TRACE("OUTPUT appears while receiving");
        TempDir dir;
        Sender late({{streamBytes(4096, testsupport::patternBytes(4096))}}, false);
        receiver::Request request = requestFrom(late, dir / "out");
        request.wait = true;
        auto running = std::async(std::launch::async, [&] { return receivedAsTheCommandSays(request); });
        // Its temporary file is there once it has checked OUTPUT: someone else makes OUTPUT now.
        (void)waitUntilNotEmpty(dir.path(), 5s);
        ASSERT_EQ(namesIn(dir.path()).size(), 1u);
        testsupport::writeFile(dir / "out", {'t', 'h', 'e', 'i', 'r', 's'});
        late.listen();
        ASSERT_EQ(running.wait_for(20s), std::future_status::ready);
        const Worded worded = running.get();
        EXPECT_EQ(worded.exitCode, 5);
        EXPECT_EQ(worded.said, request.output + " appeared while receiving; left it alone, after 4096 of 4096 bytes");
        EXPECT_EQ(testsupport::readFile(dir / "out"), (Bytes{'t', 'h', 'e', 'i', 'r', 's'}));
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out"});
    }
}

// The whole stream, then a reset instead of the close: not a whole file. The
// receiver's connect comes back only once all of that has happened, so the
// reset is already there when it first looks at its connection, and it is
// reported after the bytes that came before it.
TEST(Engine, AResetNoticedWhileConnectingIsReportedAfterTheBytes)
{
    TempDir dir;
    const Bytes data = testsupport::patternBytes(5000);
    Sender sender({{streamBytes(5000, data)}, 0ms, Ending::Reset});
    testsupport::SeamRestorer restorer;
    os::systemCalls().connect = [&sender](int fd, const void* address, std::size_t size) {
        const int connected = os::realSystemCalls().connect(fd, address, size);
        const int error = errno;
        EXPECT_TRUE(sender.waitEnded());
        errno = error;
        return connected;
    };
    const Worded worded = receivedAsTheCommandSays(requestFrom(sender, dir / "out"));
    EXPECT_EQ(worded.exitCode, 1);
    EXPECT_TRUE(std::holds_alternative<receiver::Reset>(worded.outcome)) << worded.said;
    EXPECT_EQ(worded.said, "the connection was reset after all 5000 bytes, before the sender's close");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});
}

} // namespace

namespace {

// Runs f with the calling thread allowed on the given cores only, as a process
// started under taskset would be.
template <class F>
void onCores(const std::vector<int>& cores, F f)
{
    cpu_set_t before;
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    cpu_set_t only;
    CPU_ZERO(&only);
    for (int core : cores)
        CPU_SET(core, &only);
    ASSERT_EQ(::sched_setaffinity(0, sizeof only, &only), 0);
    f();
    ::sched_setaffinity(0, sizeof before, &before);
}

// Every place the hash runs gives the whole stream's digest, buffer by buffer
// as the receive loop hands them over, full and short ones mixed.
TEST(StreamDigest, WhereverItRunsTheDigestIsTheWholeStreams)
{
    const Bytes data = testsupport::patternBytes((3u << 20) + 12345);
    for (receiver::Hashing hashing :
         {receiver::Hashing::InLoop, receiver::Hashing::OnThread, receiver::Hashing::ReadingBack}) {
        Bytes file(data.size());
        auto digest = receiver::StreamDigest::start(receiver::libcrypto(), 64 * 1024, hashing, readingBackFrom(file));
        ASSERT_TRUE(digest);
        handInPieces(*digest, data, file);
        EXPECT_EQ(digestOf(*digest), sha256Of(data)) << int(hashing);
    }
}

// A file that can't be read back gives no digest, whether the thread or
// finish() meets the failure: what was written is not known to be what arrived.
TEST(StreamDigest, WhatCannotBeReadBackGivesNoDigest)
{
    const Bytes data = testsupport::patternBytes(2 << 20);
    struct Case {
        const char* name;
        int error;          // errno of the failing read; 0: the read comes up short
        std::uint64_t from; // reads at or after this offset fail
    };
    for (const Case& c : {Case{"error at the start", EIO, 0}, Case{"error near the end", EBADF, data.size() - 100},
                          Case{"short at the start", 0, 0}, Case{"short near the end", 0, data.size() - 100}}) {
        SCOPED_TRACE(c.name);
        Bytes file(data.size());
        auto readBack = [&, fromFile = readingBackFrom(file)](void* buffer, std::size_t size,
                                                              std::uint64_t offset) -> os::Result<std::size_t> {
            if (offset + size <= c.from)
                return fromFile(buffer, size, offset);
            if (offset >= c.from && c.error != 0)
                return os::Error{"pread", c.error};
            return offset >= c.from ? std::size_t(0) : fromFile(buffer, std::size_t(c.from - offset), offset);
        };
        auto digest =
            receiver::StreamDigest::start(receiver::libcrypto(), 64 * 1024, receiver::Hashing::ReadingBack, readBack);
        handInPieces(*digest, data, file);
        const auto digested = digest->finish();
        ASSERT_FALSE(digested);
        EXPECT_EQ(digested.error(), (os::Error{"pread", c.error != 0 ? c.error : EIO}));
    }
}

// An interrupt while finish() catches up with a hash far behind ends it at
// once, with no digest, rather than after the rest is hashed.
TEST(StreamDigest, AStopEndsTheCatchingUp)
{
    const Bytes data = testsupport::patternBytes(4 << 20); // 16 pieces read back, each hash held 100 ms
    Bytes file(data.size());
    std::atomic<int> reads{0};
    auto readBack = [&, fromFile = readingBackFrom(file)](void* buffer, std::size_t size, std::uint64_t offset) {
        ++reads;
        return fromFile(buffer, size, offset);
    };
    testsupport::SlowHashing slow(100ms);
    auto digest =
        receiver::StreamDigest::start(slow, 1 << 20, receiver::Hashing::ReadingBack, readBack, [] { return true; });
    handInPieces(*digest, data, file);
    EXPECT_EQ(digestOf(*digest), "");
    EXPECT_LT(reads, 4) << "the rest was read back and hashed after the stop";
}

// A thread that gets no processor time falls behind only so far: then the
// loop catches up with it, by reading back, and hashes from then on.
TEST(StreamDigest, ALoopCatchesUpWithAHashTooFarBehind)
{
    const Bytes data = testsupport::patternBytes(4 << 20);
    Bytes file(data.size());
    const auto loop = std::this_thread::get_id();
    auto readBack = [&, fromFile = readingBackFrom(file)](void* buffer, std::size_t size, std::uint64_t offset) {
        if (std::this_thread::get_id() != loop)
            std::this_thread::sleep_for(50ms); // the thread, starved
        return fromFile(buffer, size, offset);
    };
    auto digest = receiver::StreamDigest::start(receiver::libcrypto(), 64 * 1024, receiver::Hashing::ReadingBack,
                                                readBack, {}, 1 << 20);
    handInPieces(*digest, data, file);
    EXPECT_EQ(digest->hashing(), receiver::Hashing::InLoop) << "the hash was left to fall behind";
    EXPECT_EQ(digestOf(*digest), sha256Of(data));
}

// Into a file, the hash reads it back; onto standard output, one core to run
// on: the loop hashes; more: a thread does.
TEST(StreamDigest, ReadsAFileBackAndHashesInTheLoopUnlessTheProcessMayUseMoreThanOneCore)
{
    std::vector<int> cores;
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    for (int core = 0; core < CPU_SETSIZE; ++core)
        if (CPU_ISSET(core, &allowed))
            cores.push_back(core);
    for (std::size_t count = 1; count <= std::min<std::size_t>(cores.size(), 3); ++count)
        onCores({cores.begin(), cores.begin() + std::ptrdiff_t(count)}, [count] {
            EXPECT_EQ(receiver::hashingForThisProcess(true), receiver::Hashing::ReadingBack) << count << " cores";
            EXPECT_EQ(receiver::hashingForThisProcess(false),
                      count > 1 ? receiver::Hashing::OnThread : receiver::Hashing::InLoop)
                << count << " cores";
        });
}

} // namespace
