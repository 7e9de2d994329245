// The receiving engine in-process, against real senders on loopback: each way
// a receive can end, with what it leaves on disk and the SHA-256 it reports,
// and a cancel from another thread at each stage (waiting to connect,
// mid-data, while the file is being synced).
#include "digest_feed.h"
#include "files.h"
#include "receiver/digest.h"
#include "receiver/engine.h"
#include "receiver/output.h"
#include "receiver_harness.h"
#include "sha256.h"
#include "slow_hashing.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace receivertest;
using receiver::Outcome;
using testsupport::handInPieces;
using testsupport::readingBackFrom;
using testsupport::sha256Of;
using testsupport::TempDir;
using Ending = Sender::Ending;

// The sync of a file held until the test lets it go, so that a cancel can
// land while it runs: the engine's fsync resolves to this one, which then
// calls the C library's.
std::atomic<bool> holdSyncs{false};
std::atomic<bool> syncHeld{false};
std::atomic<bool> syncReleased{false};

} // namespace

extern "C" int fsync(int fd)
{
    static auto realFsync = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    struct stat status{};
    if (holdSyncs && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        syncHeld = true;
        for (int i = 0; i < 1000 && !syncReleased; ++i)
            std::this_thread::sleep_for(10ms);
    }
    return realFsync(fd);
}

namespace {

// Records what the engine reports, from the engine's thread.
struct Recorder : receiver::Observer {
    void waiting() override { waited = true; }
    void advanced(std::uint64_t k) override { received = k; }
    void finished(const receiver::Result& result) override
    {
        ++finishedCalls;
        finishedWith = result.outcome;
    }
    std::atomic<bool> waited{false};
    std::atomic<std::uint64_t> received{0};
    int finishedCalls = 0;
    Outcome finishedWith = Outcome::Whole;
};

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
    Outcome outcome;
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
    {"WholeEmpty", [] { return Sender::Script{{streamBytes(0, {})}}; }, Outcome::Whole, {true, 0, 0}, 0},
    {"WholeOneByte",
     [] { return Sender::Script{{streamBytes(1, testsupport::patternBytes(1))}}; },
     Outcome::Whole,
     {true, 1, 1},
     1},
    {"Whole64MiB",
     [] { return Sender::Script{{streamBytes(64 << 20, testsupport::patternBytes(64 << 20))}}; },
     Outcome::Whole,
     {true, 64 << 20, 64 << 20},
     64 << 20},
    {"Short", [] { return Sender::Script{{streamBytes(2 * Half, half())}}; }, Outcome::Short, {true, Half, 2 * Half}},
    {"Reset",
     [] { return Sender::Script{{streamBytes(2 * Half, half())}, 0ms, Ending::Reset}; },
     Outcome::Reset,
     {true, -1, 2 * Half}},
    {"LongByOne",
     [] { return Sender::Script{{streamBytes(Half, testsupport::patternBytes(Half + 1))}}; },
     Outcome::Long,
     {true, Half, Half}},
    {"SilentWithALimit",
     [] { return Sender::Script{{streamBytes(2 * Half, half())}, 0ms, Ending::StaySilent}; },
     Outcome::Silent,
     {true, Half, 2 * Half},
     0,
     CancelWhen::Never,
     true,
     true},
    {"CancelledWhileWaiting",
     [] { return Sender::Script{}; },
     Outcome::Cancelled,
     {false, 0, -1},
     0,
     CancelWhen::Waiting,
     false},
    {"CancelledMidData",
     [] { return Sender::Script{{streamBytes(2 * Half, half())}, 0ms, Ending::StaySilent}; },
     Outcome::Cancelled,
     {true, Half, 2 * Half},
     0,
     CancelWhen::MidData},
    {"CancelledWhileSyncing",
     [] { return Sender::Script{{streamBytes(2 * Half, testsupport::patternBytes(2 * Half))}}; },
     Outcome::Cancelled,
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
bool reached(CancelWhen when, const Recorder& recorder)
{
    for (int i = 0; i < 2000; ++i) {
        if ((when == CancelWhen::Waiting && recorder.waited) ||
            (when == CancelWhen::MidData && recorder.received == Half) || (when == CancelWhen::Syncing && syncHeld))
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
    receiver::Request request;
    request.host = "127.0.0.1";
    request.port = sender.port();
    request.output = (dir / "out").string();
    request.sha256 = true;
    request.wait = row.cancel == CancelWhen::Waiting;
    if (row.silenceLimit)
        request.silence = 300ms;
    holdSyncs = row.cancel == CancelWhen::Syncing;
    syncHeld = false;
    syncReleased = false;

    receiver::Cancellation cancellation;
    ASSERT_TRUE(cancellation.valid());
    Recorder recorder;
    auto running = std::async(std::launch::async, [&] { return receiver::receive(request, recorder, cancellation); });
    if (row.cancel != CancelWhen::Never) {
        EXPECT_TRUE(reached(row.cancel, recorder));
        cancellation.cancel();
        syncReleased = true;
    }
    ASSERT_EQ(running.wait_for(20s), std::future_status::ready);
    receiver::Result result = running.get();
    holdSyncs = false;

    EXPECT_EQ(result.outcome, row.outcome);
    EXPECT_EQ(result.connected, row.seen.connected);
    if (row.seen.received >= 0) {
        EXPECT_EQ(result.received, std::uint64_t(row.seen.received));
    }
    EXPECT_EQ(result.announced,
              row.seen.announced >= 0 ? std::optional<std::uint64_t>(row.seen.announced) : std::nullopt);
    EXPECT_EQ(recorder.finishedCalls, 1);
    EXPECT_EQ(recorder.finishedWith, result.outcome);
    if (row.outcome == Outcome::Whole) {
        const Bytes data = testsupport::patternBytes(row.wholeSize);
        EXPECT_EQ(result.received, row.wholeSize);
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out"});
        EXPECT_TRUE(testsupport::readFile(dir / "out") == data);
        EXPECT_EQ(result.sha256, sha256Of(data));
    } else {
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});
        EXPECT_EQ(result.sha256, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Engine, testing::ValuesIn(rows), [](const auto& info) { return info.param.name; });

// The hashing falls behind a stream that arrives at full speed, so that when
// the stream ends, data written still waits to be read back and hashed: the
// digest is still that of every byte, not of what was hashed by then.
TEST(Engine, TheDigestIsOfTheWholeStreamWhenHashingLagsBehind)
{
    const Bytes data = testsupport::patternBytes(4 << 20);
    TempDir dir;
    Sender sender({{streamBytes(std::uint32_t(data.size()), data)}});
    receiver::Request request;
    request.host = "127.0.0.1";
    request.port = sender.port();
    request.output = (dir / "out").string();
    request.sha256 = true;
    receiver::Cancellation cancellation;
    Recorder recorder;
    receiver::Result result;
    {
        testsupport::SlowHashing slow(100ms);
        result = receiver::receive(request, recorder, cancellation);
        EXPECT_GT(slow.delayedUpdates(), 1) << "the hashing was not held back";
    }
    EXPECT_EQ(result.outcome, Outcome::Whole);
    EXPECT_TRUE(testsupport::readFile(dir / "out") == data);
    EXPECT_EQ(result.sha256, sha256Of(data));
}

// The mask is read while another thread creates files: none of them may get
// a mode the mask would have taken bits from (a read that sets the mask to 0
// for a moment gives one 0666 now and then).
TEST(Engine, ReadingTheFileModeMaskLeavesItInPlaceForOtherThreads)
{
    TempDir dir;
    const mode_t saved = ::umask(027);
    std::atomic<int> made{0}, wrongModes{0};
    std::thread creator([&] {
        const std::string path = (dir / "made").string();
        for (; made < 2000; ++made) {
            int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
            struct stat status{};
            if (fd >= 0 && ::fstat(fd, &status) == 0 && (status.st_mode & 0777) != 0640)
                ++wrongModes;
            if (fd >= 0)
                ::close(fd);
            ::unlink(path.c_str());
        }
    });
    bool allRight = true;
    while (made < 2000)
        allRight = allRight && receiver::fileModeMask() == 027;
    creator.join();
    ::umask(saved);
    EXPECT_TRUE(allRight);
    EXPECT_EQ(wrongModes, 0);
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
        receiver::StreamDigest digest(64 * 1024, hashing, readingBackFrom(file));
        ASSERT_TRUE(digest.valid());
        handInPieces(digest, data, file);
        EXPECT_EQ(digest.finish(), sha256Of(data)) << int(hashing);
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
                                                              std::uint64_t offset) -> ssize_t {
            if (offset + size <= c.from)
                return fromFile(buffer, size, offset);
            if (offset >= c.from && c.error != 0) {
                errno = c.error;
                return -1;
            }
            return offset >= c.from ? 0 : fromFile(buffer, std::size_t(c.from - offset), offset);
        };
        receiver::StreamDigest digest(64 * 1024, receiver::Hashing::ReadingBack, readBack);
        handInPieces(digest, data, file);
        EXPECT_EQ(digest.finish(), "");
        EXPECT_EQ(digest.readError(), c.error != 0 ? c.error : EIO);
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
    receiver::StreamDigest digest(1 << 20, receiver::Hashing::ReadingBack, readBack, [] { return true; });
    handInPieces(digest, data, file);
    EXPECT_EQ(digest.finish(), "");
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
    receiver::StreamDigest digest(64 * 1024, receiver::Hashing::ReadingBack, readBack, {}, 1 << 20);
    handInPieces(digest, data, file);
    EXPECT_EQ(digest.hashing(), receiver::Hashing::InLoop) << "the hash was left to fall behind";
    EXPECT_EQ(digest.finish(), sha256Of(data));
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
