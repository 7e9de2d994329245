// The dialog edition's transfer end to end: real files, real loopback
// receivers on threads of their own (the transfer holds this thread), the
// traces it writes and the boxes it shows.
// The system's socket header before the framework's, which then leaves the
// socket types to it.
#include <sys/socket.h>

#include "SendFileToRemoteRecipient.h"
#include "box_watch.h"
#include "expected_traces.h"
#include "failing_allocation.h"
#include "files.h"
#include "receiver.h"
#include "seam_restorer.h"
#include "stderr_capture.h"

#include "filestream/filestream.h"
#include "mfc/afxfile.h"
#include "mfc/afxsock.h"
#include "os/fd.h"
#include "os/net.h"
#include "os/seam.h"

#include <QTimer>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace testsupport;
using namespace std::chrono_literals;
using filestream::HeaderWidth;
using filestream::PieceSize;
namespace fs = std::filesystem;

namespace {

using expected::dataSendTrace;
using expected::dataSendTracePrefix;
using expected::lengthSendTrace;
using expected::openFailureTrace;

// Tries for an exclusive lock without waiting. An flock lock belongs to the open file, not to the
// process, so opening the path again here conflicts with a lock that a transfer in this same
// process still holds.
bool lockIsFree(const fs::path& path)
{
    os::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

} // namespace

// Each test gets a fresh folder, seam, box watch and timer context. send() and sendExpecting()
// hold the test's thread until the transfer is over, so a test starts its receiver beforehand or
// hands the start to whileWaiting(). Members are destroyed in reverse order, the folder last.
class Transfer : public ::testing::Test {
protected:
    // Runs after the test's body, whose locals are gone by then, but before the members are
    // destroyed. A failure armed and not reached is disarmed here, so that it can't strike the
    // next test.
    void TearDown() override
    {
        disarmAllocationFailure();
        EXPECT_FALSE(canConnect(filestream::ListeningPort)) << "the port stays open after the transfer";
    }

    // Runs one transfer with the name as typed; returns what it traced.
    std::string send(const std::string& name)
    {
        StderrCapture capture;
        SendFileToRemoteRecipient(CString(name));
        return capture.text();
    }

    // Runs one transfer that must end in an exception of type E, which is returned.
    template <typename E>
    E* sendExpecting(const std::string& name, std::string& trace)
    {
        StderrCapture capture;
        try {
            // An exception of another type than E is not caught here and reaches GoogleTest, which
            // reports it as a failure of the test.
            SendFileToRemoteRecipient(CString(name));
        } catch (E* raised) {
            trace = capture.text();
            // The exception was thrown by pointer and now belongs to the caller, which releases it
            // with Delete(). Without an exception the result is null, so callers assert it before
            // using it.
            return raised;
        }
        trace = capture.text();
        ADD_FAILURE() << "no exception";
        return nullptr;
    }

    // Runs action once the transfer waits for its receiver.
    void whileWaiting(std::function<void()> action) { QTimer::singleShot(0, &m_context, std::move(action)); }

    std::string in(const std::string& name) const { return (m_dir / name).string(); }

    TempDir m_dir;
    // The calls a test replaced are put back when it ends.
    SeamRestorer m_seam;
    // Every box that shows is noted and answered, so that none holds a test.
    bool m_portOpenDuringABox = false;
    // The flag is only ever raised here, so one box shown with the port open is enough to mark it;
    // a test that looks at it lowers it first.
    BoxWatch m_boxes{
        [this](QMessageBox*, const SeenBox&) { m_portOpenDuringABox |= canConnect(filestream::ListeningPort); }};
    // whileWaiting() ties its timer to this object. Qt drops the call when the context is
    // destroyed first, so an action that never ran doesn't run in a later test with dangling
    // captures.
    QObject m_context;
};

// The sizes the transfer asked for, in order. It is static because countingRead has no object to
// keep it in, so each round has to clear it.
static std::vector<size_t> readsAsked;
static ssize_t countingRead(int fd, void* buffer, size_t count)
{
    readsAsked.push_back(count);
    return ::read(fd, buffer, count);
}

// The sizes sit at the edges of the piece loop: nothing, one byte, a length that needs two header
// bytes, exactly one piece, one byte more, and many pieces.
TEST_F(Transfer, StreamsArriveByteExactOneAfterAnother)
{
    os::systemCalls().read = countingRead;
    for (std::size_t size :
         {std::size_t(0), std::size_t(1), std::size_t(258), PieceSize, PieceSize + 1, std::size_t(70000)}) {
        const auto content = patternBytes(size, std::uint32_t(size));
        writeFile(m_dir / "file.bin", content);
        readsAsked.clear();
        // The receiver has to be under way on its own thread first, since send() doesn't return
        // until the transfer ends.
        auto received = receiveInBackground();
        EXPECT_EQ(send(in("file.bin")), "") << size;
        const Received result = received.get();
        EXPECT_TRUE(result.closedBySender) << size;
        EXPECT_EQ(result.bytes, streamOf(content)) << size;
        // The size rounded up to whole pieces, but at least one. PieceSize gives 1 and PieceSize +
        // 1 gives 2, while an empty file gives 0 and is raised to 1. So a file that ends exactly
        // with a piece gets no further read to find its end.
        const std::size_t reads = std::max<std::size_t>(1, (size + PieceSize - 1) / PieceSize);
        EXPECT_EQ(readsAsked, std::vector<size_t>(reads, PieceSize)) << size;
        // The port closes with the transfer, and the next one can listen on it at once.
        EXPECT_FALSE(canConnect(filestream::ListeningPort)) << size;
    }
    EXPECT_TRUE(m_boxes.seen.empty());
}

// 0x80000000 is one more than a signed 32-bit integer can hold, so a length kept in one would turn
// negative. The receiver counts all the data but keeps just the header, which must read 80 00 00
// 00.
TEST_F(Transfer, FileOfTwoGibibytesIsSentWhole)
{
    makeSparseFile(m_dir / "big", 0x80000000ull);
    auto received = std::async(std::launch::async, [] {
        os::Fd fd(connectTo(filestream::ListeningPort));
        return readToEnd(fd.get(), 60s, Keep::Header);
    });
    EXPECT_EQ(send(in("big")), "");
    const Received result = received.get();
    EXPECT_EQ(result.bytes, (std::vector<std::uint8_t>{0x80, 0x00, 0x00, 0x00}));
    EXPECT_EQ(result.count, HeaderWidth + 0x80000000ull);
    EXPECT_TRUE(result.closedBySender);
}

// 0x100000000 is one more than the largest length four header bytes can carry, 0xFFFFFFFF. The
// refusal is an exception and not a trace, and the receiver sees a connection that closes without
// a byte.
TEST_F(Transfer, FileTooLongForTheHeaderIsRefusedAfterTheReceiverConnected)
{
    makeSparseFile(m_dir / "huge", 0x100000000ull);
    auto received = receiveInBackground();
    std::string trace;
    CFileException* error = sendExpecting<CFileException>(in("huge"), trace);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->m_cause, CFileException::generic);
    char text[255];
    error->GetErrorMessage(text, sizeof text);
    // The text speaks of an unnamed file: this exception carries no file name, unlike the open
    // failures, whose text holds the path.
    EXPECT_STREQ(text, "當存取 未命名檔案 時發生不可知的錯誤.");
    error->Delete();
    EXPECT_EQ(trace, "");
    const Received result = received.get();
    EXPECT_TRUE(result.connected);
    EXPECT_EQ(result.count, 0u);
    EXPECT_TRUE(result.closedBySender);
    EXPECT_TRUE(lockIsFree(m_dir / "huge"));
}

TEST_F(Transfer, PartialSendsAreContinuedFromTheFirstByteNotTaken)
{
    // A lambda with captures can't become a plain function pointer, so the counter is static. It
    // is set to zero by hand because a static keeps its value when the test is repeated in one
    // process.
    static int calls;
    calls = 0;
    os::systemCalls().send = [](int fd, const void* data, size_t size, int flags) -> ssize_t {
        // Takes 2, 3, 4, 5 and then 1 byte, over and over. The added 1 keeps the limit from being
        // 0, which would make no progress.
        return os::realSystemCalls().send(fd, data, std::min<size_t>(size, size_t(++calls % 5 + 1)), flags);
    };
    const auto content = patternBytes(10000);
    writeFile(m_dir / "file.bin", content);
    auto received = receiveInBackground();
    EXPECT_EQ(send(in("file.bin")), "");
    EXPECT_EQ(received.get().bytes, streamOf(content));
    // The stream is 10004 bytes with its header, and at five bytes a call at most that needs at
    // least 2001 calls. Fewer would mean that the sends went past the replaced call.
    EXPECT_GT(calls, 2000);
}

TEST_F(Transfer, OpenFailuresAfterTheReceiverConnectedAreTracedAndSendNothing)
{
    writeFile(m_dir / "deleted.bin", {1, 2, 3});
    // Gives the pattern a.* something to match, so that the name passes the search and fails when
    // it is opened.
    writeFile(m_dir / "a.bin", {1, 2, 3});
    // The %s%n in the name must come back unchanged in the trace, which shows that the name is
    // never used as a format.
    fs::create_directory(m_dir / "folder %s%n");
    // A plain open of a FIFO for reading waits for a writer, and none ever comes here. The case
    // therefore also shows that the transfer doesn't hang on it.
    ASSERT_EQ(::mkfifo(in("fifo").c_str(), 0600), 0);
    writeFile(m_dir / "held.bin", {1, 2, 3});
    // The lock lasts as long as this descriptor, so holder has to outlive the loop below.
    os::Fd holder(::open(in("held.bin").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);

    struct Case {
        std::string name;
        std::function<void()> whileWaiting;
        std::string causeText;
        int cause;
        int osError;
    } cases[] = {
        {in("deleted.bin"), [&] { fs::remove(m_dir / "deleted.bin"); }, "沒有找到 " + in("deleted.bin") + " .",
         CFileException::fileNotFound, ENOENT},
        {in("a.*"), {}, in("a.*") + " 包含非合法路徑.", CFileException::badPath, EINVAL},
        {in("folder %s%n"), {}, "存取 " + in("folder %s%n") + " 遭受拒絕.", CFileException::accessDenied, EACCES},
        {in("fifo"), {}, "存取 " + in("fifo") + " 遭受拒絕.", CFileException::accessDenied, EACCES},
        {in("held.bin"),
         {},
         "當存取 " + in("held.bin") + " 時發生分享違反(Sharing Violation).",
         CFileException::sharingViolation,
         EWOULDBLOCK},
    };
    for (const Case& c : cases) {
        std::future<Received> received;
        // The receiver connects only once the transfer waits, after the name was found.
        whileWaiting([&] {
            // Most cases have nothing to do here, and calling an empty std::function would throw.
            if (c.whileWaiting)
                c.whileWaiting();
            // Started after the case's own action: deleted.bin has to be gone before a receiver
            // can connect and let the transfer go on to the open.
            received = receiveInBackground();
        });
        EXPECT_EQ(send(c.name), openFailureTrace(c.name, c.causeText, c.cause, c.osError));
        // The future is filled inside the timer's action. If the transfer ended without waiting,
        // it is still empty, and get() on it would be undefined.
        ASSERT_TRUE(received.valid()) << c.name;
        const Received result = received.get();
        EXPECT_TRUE(result.connected) << c.name;
        EXPECT_EQ(result.count, 0u) << c.name;
        EXPECT_TRUE(result.closedBySender) << c.name;
    }
    EXPECT_TRUE(m_boxes.seen.empty());
}

TEST_F(Transfer, PortHeldElsewhereEndsTheTransferAtOnceWithATrace)
{
    os::Fd other = holdPort(filestream::ListeningPort);
    ASSERT_TRUE(other.valid());
    writeFile(m_dir / "file.bin", {1, 2, 3});
    fs::create_directory(m_dir / "folder");

    // Without a port the transfer still goes on to the file, and the first thing to fail is
    // sending the length, on something that is no socket. The folder below fails one step earlier,
    // at the open.
    EXPECT_EQ(send(in("file.bin")), lengthSendTrace(ENOTSOCK));
    EXPECT_EQ(send(in("folder")), openFailureTrace(in("folder"), "存取 " + in("folder") + " 遭受拒絕.",
                                                   CFileException::accessDenied, EACCES));
    EXPECT_TRUE(m_boxes.seen.empty());
    other.reset();
}

TEST_F(Transfer, TracesIntoAPipeNobodyReadsNeverHoldUpTheTransfers)
{
    // A folder with a long name: each failed open of it traces over 2 KB, and
    // with the port held elsewhere each of those transfers ends at once.
    std::string folder = m_dir.path().string();
    // Each round adds 201 characters, which ends the path between 1000 and 1200. It grows by
    // components of 200 because a single name may not exceed 255 bytes.
    while (folder.size() < 1000)
        folder += "/" + std::string(200, 'd');
    fs::create_directories(folder);
    const auto content = patternBytes(100000);
    writeFile(m_dir / "file.bin", content);

    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    os::Fd reader(ends[0]), writer(ends[1]);
    // Should a trace wait for room, the pipe is read after a while, so that
    // the test ends with a failure instead of hanging.
    std::mutex lock;
    std::condition_variable changed;
    bool finished = false, rescued = false;
    std::thread rescuer([&] {
        std::unique_lock held(lock);
        // True as soon as the test has finished, false after 20 seconds without that. In the
        // second case the thread turns into a reader that keeps emptying the pipe.
        if (changed.wait_for(held, 20s, [&] { return finished; }))
            return;
        rescued = true;
        // Released before the draining loop, because the test needs the lock to set finished.
        held.unlock();
        ::fcntl(reader.get(), F_SETFL, O_NONBLOCK);
        char buffer[65536];
        for (;;) {
            std::this_thread::sleep_for(10ms);
            std::lock_guard check(lock);
            if (finished)
                return;
            while (::read(reader.get(), buffer, sizeof buffer) > 0) {
            }
        }
    });

    // The descriptor itself is swapped, so the traces go into the real pipe. It is put back before
    // the checks that follow, so that their messages reach the usual standard error.
    const int savedStderr = ::dup(STDERR_FILENO);
    ::dup2(writer.get(), STDERR_FILENO);
    {
        os::Fd other = holdPort(filestream::ListeningPort);
        // An EXPECT and not an ASSERT: returning from here would leave standard error in the pipe
        // and destroy a thread not yet joined, which ends the program.
        EXPECT_TRUE(other.valid());
        for (int i = 0; i < 100; ++i) // over 200 KB of traces
            SendFileToRemoteRecipient(CString(folder));
    }
    // The port is free again, so this transfer runs in full while the pipe is still unread. It
    // succeeds and adds no trace of its own.
    auto received = receiveInBackground();
    SendFileToRemoteRecipient(CString(in("file.bin")));
    ::dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);
    {
        std::lock_guard held(lock);
        finished = true;
    }
    changed.notify_all();
    rescuer.join();

    EXPECT_FALSE(rescued) << "a trace waited until its pipe was read";
    const Received result = received.get();
    EXPECT_EQ(result.bytes, streamOf(content));
    EXPECT_TRUE(result.closedBySender);
    // The pipe holds whole traces only.
    ::fcntl(reader.get(), F_SETFL, O_NONBLOCK);
    std::string traced;
    char buffer[65536];
    // The write end is still open, so an empty pipe would block the read; non-blocking, it returns
    // -1 and ends the loop.
    for (ssize_t got; (got = ::read(reader.get(), buffer, sizeof buffer)) > 0;)
        traced.append(buffer, std::size_t(got));
    const std::string start =
        "SendFileToRemoteRecipient encountered an error while opening the local file\n\tFile name = " + folder + "\n";
    // Searching from position 1 skips the start of the first trace and finds that of the second,
    // so this is exactly one trace. With a single trace the search finds nothing and the whole
    // text is taken.
    const std::string one = traced.substr(0, traced.find(start, 1));
    ASSERT_EQ(traced.substr(0, start.size()), start);
    std::string repeated;
    // Whole copies are added until the text is at least as long as what was read. A trace cut
    // short at the end makes the copies longer than it, and one cut in the middle shifts the rest,
    // so both compare unequal.
    while (repeated.size() < traced.size())
        repeated += one;
    EXPECT_TRUE(traced == repeated) << "a trace went out in part";
    EXPECT_TRUE(m_boxes.seen.empty());
}

TEST_F(Transfer, ReceiverThatGoesAwayEarlyEndsTheTransferWithTheDataSendTrace)
{
    // 64 MiB is far more than the socket buffers take, so the sender is still sending when the
    // receiver leaves.
    makeSparseFile(m_dir / "big", 64ull << 20);
    for (bool reset : {false, true}) {
        ReceiverBehaviour behaviour;
        behaviour.receiveBuffer = 4096;
        behaviour.closeAfter = 4 + 1000;
        behaviour.reset = reset;
        auto received = receiveInBackground(behaviour);
        const std::string trace = send(in("big"));
        ASSERT_EQ(trace.rfind(dataSendTracePrefix, 0), 0u) << trace;
        // Which of the two errors the sender meets depends on when the close reaches it. The
        // number is read from the trace, and the whole expected trace is then built from it.
        const int error = std::atoi(trace.c_str() + dataSendTracePrefix.size());
        EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << trace;
        EXPECT_EQ(trace, dataSendTrace(error));
        EXPECT_EQ(received.get().count, 4u + 1000u);
    }
}

// The first send carries the header and each later one a piece. So a failure at call 1 leaves the
// receiver with nothing, at call 2 with the header, and at call 3 with the header and one piece.
TEST_F(Transfer, FailedSendsEndTheirPhaseWithTheirTrace)
{
    writeFile(m_dir / "file.bin", patternBytes(5000));
    struct Case {
        int failingCall;
        int error;
        std::string trace;
        std::uint64_t received;
    } cases[] = {
        {1, ECONNRESET, lengthSendTrace(ECONNRESET), 0},
        {2, ENOBUFS, dataSendTrace(ENOBUFS), HeaderWidth},
        {3, EPIPE, dataSendTrace(EPIPE), HeaderWidth + PieceSize},
    };
    static int calls, failingCall, error;
    for (const Case& c : cases) {
        calls = 0;
        failingCall = c.failingCall;
        error = c.error;
        os::systemCalls().send = [](int fd, const void* data, size_t size, int flags) -> ssize_t {
            if (++calls == failingCall) {
                errno = error;
                return -1;
            }
            return os::realSystemCalls().send(fd, data, size, flags);
        };
        auto received = receiveInBackground();
        EXPECT_EQ(send(in("file.bin")), c.trace);
        const Received result = received.get();
        EXPECT_EQ(result.count, c.received);
        EXPECT_TRUE(result.closedBySender);
    }
}

TEST_F(Transfer, SecondReceiverGetsNothingAndIsDisconnectedWhenTheTransferEnds)
{
    const auto content = patternBytes(10000);
    writeFile(m_dir / "file.bin", content);
    os::Fd first, second;
    // Runs on the transfer's own thread, before it accepts. The system completes both connections
    // from the backlog, so neither connect has to wait for an accept.
    whileWaiting([&] {
        // Both wait in the listen backlog; the first is the one accepted.
        first.reset(connectTo(filestream::ListeningPort));
        second.reset(connectTo(filestream::ListeningPort));
    });
    EXPECT_EQ(send(in("file.bin")), "");
    ASSERT_TRUE(first.valid());
    ASSERT_TRUE(second.valid());
    // Nothing is read until the transfer has returned, so the whole stream has to fit the socket
    // buffers; a much larger file would block the send for good.
    const Received firstGot = readToEnd(first.get(), 60s);
    EXPECT_EQ(firstGot.bytes, streamOf(content));
    EXPECT_TRUE(firstGot.closedBySender);
    const Received secondGot = readToEnd(second.get(), 60s);
    EXPECT_EQ(secondGot.count, 0u);
    // A connection still in the backlog when its listener closes may be reset, so the end can show
    // either way.
    EXPECT_TRUE(secondGot.closedBySender || secondGot.error == ECONNRESET) << secondGot.error;
}

// A name here arms the next read: the file's length is changed just before that read, and the name
// is cleared so that later reads leave the file alone.
static std::string changingFile;
static off_t changeTo;
static ssize_t changeOnFirstRead(int fd, void* buffer, size_t count)
{
    if (!changingFile.empty()) {
        ::truncate(changingFile.c_str(), changeTo);
        changingFile.clear();
    }
    return ::read(fd, buffer, count);
}

// The length is announced before the first read and stays as it was. A file that grew is cut off
// at it, and one that shrank ends the stream early, without a trace or an exception.
TEST_F(Transfer, FileThatChangesLengthWhileSentNeverGivesMoreThanAnnounced)
{
    struct Case {
        std::size_t announced;
        off_t changedTo;
        std::size_t dataSent;
    } cases[] = {
        {5000, 15000, 5000}, // grown: the rest is not sent
        {10000, 4196, 4196}, // shrunk: the stream ends early
    };
    os::systemCalls().read = changeOnFirstRead;
    for (const Case& c : cases) {
        const auto content = patternBytes(c.announced);
        writeFile(m_dir / "file.bin", content);
        changingFile = in("file.bin");
        changeTo = c.changedTo;
        auto received = receiveInBackground();
        EXPECT_EQ(send(in("file.bin")), "");
        const Received result = received.get();
        EXPECT_EQ(result.announced(), c.announced);
        EXPECT_EQ(result.data(), std::vector<std::uint8_t>(content.begin(), content.begin() + c.dataSent));
        EXPECT_TRUE(result.closedBySender);
    }
}

TEST_F(Transfer, InterruptedReadsOfTheFileAreContinued)
{
    // Every other read is interrupted by a signal before it reads anything.
    static int calls;
    calls = 0;
    os::systemCalls().read = [](int fd, void* buffer, size_t count) -> ssize_t {
        if (++calls % 2) {
            errno = EINTR;
            return -1;
        }
        return ::read(fd, buffer, count);
    };
    const auto content = patternBytes(3 * PieceSize + 5);
    writeFile(m_dir / "file.bin", content);
    auto received = receiveInBackground();
    EXPECT_EQ(send(in("file.bin")), "");
    const Received result = received.get();
    EXPECT_EQ(result.announced(), content.size());
    EXPECT_EQ(result.data(), content);
    EXPECT_TRUE(result.closedBySender);
    EXPECT_TRUE(m_boxes.seen.empty());
    // The file takes four pieces, the last of five bytes, and each needs an interrupted call and a
    // good one, which makes eight.
    EXPECT_GE(calls, 8) << "the file was not read through the table";
}

TEST_F(Transfer, ReadFailureEscapesAfterEverythingIsReleased)
{
    static int calls;
    calls = 0;
    os::systemCalls().read = [](int fd, void* buffer, size_t count) -> ssize_t {
        // The first piece has been read and sent by then. The receiver is therefore told of 10000
        // bytes but gets PieceSize of them before the connection closes.
        if (++calls == 2) {
            errno = EIO;
            return -1;
        }
        return ::read(fd, buffer, count);
    };
    const auto content = patternBytes(10000);
    writeFile(m_dir / "file.bin", content);
    auto received = receiveInBackground();
    std::string trace;
    CFileException* error = sendExpecting<CFileException>(in("file.bin"), trace);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->m_cause, CFileException::hardIO);
    EXPECT_EQ(error->m_lOsError, EIO);
    char text[255];
    error->GetErrorMessage(text, sizeof text);
    EXPECT_STREQ(text, "當存取 未命名檔案 時產生硬體輸出入錯誤.");
    error->Delete();
    EXPECT_EQ(trace, "");

    const Received result = received.get();
    EXPECT_EQ(result.announced(), 10000u);
    EXPECT_EQ(result.data(), std::vector<std::uint8_t>(content.begin(), content.begin() + PieceSize));
    EXPECT_TRUE(result.closedBySender);
    EXPECT_TRUE(lockIsFree(m_dir / "file.bin"));
}

TEST_F(Transfer, NoMemoryForThePieceBufferEscapesAfterTheHeader)
{
    writeFile(m_dir / "file.bin", patternBytes(10000));
    auto received = receiveInBackground();
    // Armed last, after the file is written and the receiver started, so that the failure is left
    // for the transfer's own buffer.
    failNextArrayOf(PieceSize);
    {
        StderrCapture capture;
        EXPECT_THROW(SendFileToRemoteRecipient(CString(in("file.bin"))), std::bad_alloc);
        EXPECT_EQ(capture.text(), "");
    }
    const Received result = received.get();
    // 0x2710 is 10000: the length has already gone out when the buffer can't be had, and no data
    // follows it.
    EXPECT_EQ(result.bytes, (std::vector<std::uint8_t>{0x00, 0x00, 0x27, 0x10}));
    EXPECT_TRUE(result.closedBySender);
    EXPECT_TRUE(lockIsFree(m_dir / "file.bin"));
}

// No receiver is started, so the transfer has to return by itself. The last name holds markup and
// a format mark, and both must show in the box as typed.
TEST_F(Transfer, NameThatMatchesNothingShowsTheWarningBoxAndNeverOpensThePort)
{
    for (const std::string& name : {std::string(), in("missing.bin"), std::string("<b>x</b> & %s")}) {
        m_boxes.seen.clear();
        m_portOpenDuringABox = false;
        EXPECT_EQ(send(name), "") << name;
        ASSERT_EQ(m_boxes.seen.size(), 1u) << name;
        const SeenBox& box = m_boxes.seen.front();
        EXPECT_EQ(box.caption, "Could Not Find File");
        EXPECT_EQ(box.text, QString::fromStdString("Could not find specified file\n\"" + name + "\""));
        EXPECT_EQ(box.icon, QMessageBox::Warning);
        EXPECT_EQ(box.buttons, QMessageBox::Ok);
        EXPECT_EQ(box.format, Qt::PlainText);
        EXPECT_FALSE(m_portOpenDuringABox);
    }
}
