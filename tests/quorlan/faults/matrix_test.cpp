// The dialog edition's transfer against receivers that misbehave, one row per
// behaviour. Every row checks what the receiver got (the whole stream, or a
// prefix of it that is visibly short, never more and never other bytes), what
// the transfer reported (a trace on standard error, a box, or nothing), and
// that the program lives on with port 8686 closed and free for the next
// transfer at once.
#include "faults_support.h"

#include "box_watch.h"
#include "files.h"
#include "receiver.h"

#include "filestream/filestream.h"
#include "interruptions.h"
#include "os/fd.h"
#include "seam_restorer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

using namespace faults;
using namespace testsupport;

namespace {

constexpr std::uint16_t Port = filestream::ListeningPort;

enum class Stream {
    Whole,   // every byte, then an orderly end
    Exactly, // exactly the first `length` bytes of the stream
    Prefix,  // some prefix (whole only if the end was orderly)
    None,    // there is no receiver to ask
};

enum class Report { Nothing, LengthSendTrace, DataSendTrace };

// What a row's receiver reaches while the transfer runs.
struct RowContext {
    SendCounter& sends;
    std::vector<os::Fd> late{}; // receivers connected besides; read once the transfer has ended
};

std::size_t smallFile()
{
    return 300000;
}

struct Row {
    const char* name;
    std::size_t (*fileSize)() = smallFile;
    ReceiverBehaviour receiver{};
    Stream stream = Stream::Whole;
    std::size_t length = 0;
    Report report = Report::Nothing;
    // The row's own doing on the receiver's thread once it has connected, before it reads.
    void (*whenConnected)(RowContext& run, int fd) = nullptr;
    // Receivers the row connects besides (never accepted).
    std::size_t lateReceivers = 0;
    // The receiver connects and resets before the transfer accepts it.
    bool resetBeforeAccept = false;
    // The row means something only if the transfer had to wait for the connection.
    bool senderMustWait = false;
    // Puts a call that a signal interrupts once in the seam; tells whether it did.
    InterruptedOnce (*interrupt)() = nullptr;
};

// Rows are known by their names, in test names and failure messages alike.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

const Row rows[] = {
    {.name = "ReadsAll"},
    {.name = "ClosesAfterTheHeader",
     .fileSize = beyondLoopbackBuffers,
     .receiver = {.closeAfter = filestream::HeaderWidth},
     .stream = Stream::Exactly,
     .length = filestream::HeaderWidth,
     .report = Report::DataSendTrace},
    {.name = "ClosesMidData",
     .fileSize = beyondLoopbackBuffers,
     .receiver = {.closeAfter = 4 + 100000},
     .stream = Stream::Exactly,
     .length = 4 + 100000,
     .report = Report::DataSendTrace},
    {.name = "ResetsMidData",
     .fileSize = beyondLoopbackBuffers,
     .receiver = {.closeAfter = 4 + 100000, .reset = true},
     .stream = Stream::Exactly,
     .length = 4 + 100000,
     .report = Report::DataSendTrace},
    {.name = "ReadsSlowlyWithATinyReceiveBuffer",
     .fileSize = beyondSendBuffer,
     .receiver = {.receiveBuffer = 1, .readPause = 1ms, .readSize = 4096}, // the system's smallest buffer
     .senderMustWait = true},
    // Never read by the sender, so its close may come as a reset that cuts
    // the stream short: a prefix, without a report.
    {.name = "SendsBytesOfItsOwnBeforeReading",
     .receiver = {.sendFirst = bytesOf("GET / HTTP/1.0\r\n\r\n")},
     .stream = Stream::Prefix},
    {.name = "SmallBufferNeverReadsUntilTheSenderWaitsThenCloses",
     .fileSize = beyondLoopbackBuffers,
     .receiver = {.receiveBuffer = 4096, .closeAfter = 0},
     .stream = Stream::Exactly,
     .length = 0,
     .report = Report::DataSendTrace,
     .whenConnected = [](RowContext& run, int) { EXPECT_TRUE(run.sends.awaitWait(30s)) << "the sender never waited"; },
     .senderMustWait = true},
    {.name = "SecondAndThirdReceiversConnectDuringTheTransfer",
     .fileSize = beyondLoopbackBuffers,
     .whenConnected =
         [](RowContext& run, int fd) {
             // Once the header is here the transfer runs; it can't end before
             // this receiver reads, as the file outgrows the buffers.
             EXPECT_TRUE(waitForBytes(fd, 20s));
             for (int i = 0; i < 2; ++i)
                 run.late.emplace_back(connectTo(Port, 5s));
         },
     .lateReceivers = 2},
    // A signal that lands in a send or an accept is no failure: the call goes on.
    {.name = "ASendIsInterruptedMidStream", .fileSize = beyondLoopbackBuffers, .interrupt = interruptOneSendMidStream},
    {.name = "TheAcceptIsInterrupted", .interrupt = interruptOneAccept},
    {.name = "ConnectsAndResetsBeforeTheSenderAccepts",
     .stream = Stream::None,
     .report = Report::LengthSendTrace,
     .resetBeforeAccept = true},
};

void resetAtOnce(int fd)
{
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

} // namespace

class ReceiverMatrix : public ::testing::TestWithParam<Row> {
protected:
    TempDir m_dir;
    BoxWatch m_boxes;
    SendCounter m_sends;
};

TEST_P(ReceiverMatrix, GetsAPrefixNeverMoreAndTheProgramGoesOn)
{
    const Row& row = GetParam();
    const auto content = patternBytes(row.fileSize(), 7);
    const std::string name = (m_dir / "file.bin").string();
    writeFile(name, content);
    const auto stream = streamOf(content);

    SeamRestorer restorer;
    const InterruptedOnce interrupted = row.interrupt ? row.interrupt() : nullptr;
    RowContext run{.sends = m_sends};
    ReceiverBehaviour receiver = row.receiver;
    if (row.whenConnected)
        receiver.whenConnected = [&run, &row](int fd) { row.whenConnected(run, fd); };

    std::future<Received> received;
    const std::string trace = transfer(name, [&] {
        if (row.resetBeforeAccept)
            resetAtOnce(connectTo(Port, 5s));
        else
            received = receiveInBackground(receiver);
    });
    m_sends.release();

    switch (row.report) {
    case Report::Nothing: EXPECT_EQ(trace, ""); break;
    case Report::LengthSendTrace: EXPECT_TRUE(isBrokenConnectionTrace(trace, true)) << trace; break;
    case Report::DataSendTrace: EXPECT_TRUE(isBrokenConnectionTrace(trace)) << trace; break;
    }
    EXPECT_TRUE(m_boxes.seen.empty());
    if (interrupted) {
        EXPECT_TRUE(*interrupted) << "the call was never interrupted";
    }
    if (row.senderMustWait) {
        EXPECT_GT(m_sends.waits(), 0) << "the row never made the sender wait";
    }

    if (row.stream != Stream::None) {
        ASSERT_TRUE(received.valid());
        const Received result = received.get();
        EXPECT_TRUE(result.connected);
        EXPECT_FALSE(result.timedOut);
        EXPECT_LE(result.count, stream.size());
        EXPECT_TRUE(isPrefix(result.bytes, stream)) << "the receiver got bytes the file does not hold there";
        switch (row.stream) {
        case Stream::Whole:
            EXPECT_EQ(result.count, stream.size());
            EXPECT_TRUE(result.closedBySender);
            break;
        case Stream::Exactly: EXPECT_EQ(result.count, row.length); break;
        case Stream::Prefix:
            if (result.closedBySender) {
                EXPECT_EQ(result.count, stream.size());
            } else {
                EXPECT_EQ(result.error, ECONNRESET);
            }
            break;
        case Stream::None: break;
        }
    }
    // Late receivers are never accepted: nothing for them, and gone once the transfer ended.
    ASSERT_EQ(run.late.size(), row.lateReceivers);
    for (const os::Fd& late : run.late) {
        ASSERT_TRUE(late.valid());
        const Received got = readToEnd(late.get(), 10s, Keep::Header);
        EXPECT_EQ(got.count, 0u);
        EXPECT_FALSE(got.timedOut);
        EXPECT_TRUE(got.closedBySender || got.error == ECONNRESET) << got.error;
    }
    expectNextTransferWorks(m_dir.path());
}

INSTANTIATE_TEST_SUITE_P(Rows, ReceiverMatrix, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });
