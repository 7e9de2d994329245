// The dialog edition's transfer against receivers that misbehave, one row per
// behaviour. Every row checks what the receiver got (the whole stream, or a
// prefix of it that is visibly short, never more and never other bytes), what
// the transfer reported (a trace on standard error, a box, or nothing), and
// that the program lives on with port 8686 closed and free for the next
// transfer at once.
#include "faults_support.h"

#include "files.h"
#include "receiver.h"

#include "filestream/filestream.h"
#include "os/fd.h"

#include <gtest/gtest.h>

#include <cerrno>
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

struct Case {
    std::size_t fileSize = 300000;
    ReceiverBehaviour receiver;
    Stream stream = Stream::Whole;
    std::size_t length = 0;
    Report report = Report::Nothing;
    // Two more receivers connect once the first has the header.
    bool twoMoreReceivers = false;
    // The receiver connects and resets before the transfer accepts it.
    bool resetBeforeAccept = false;
    // The row means something only if the transfer had to wait for the connection.
    bool senderMustWait = false;
    // Set for the row that closes once the transfer waits.
    bool closeOnceSenderWaits = false;
};

struct Row {
    const char* name;
    Case (*make)();
};

// Rows are known by their names, in test names and failure messages alike.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

const Row rows[] = {
    {"ReadsAll", [] { return Case{}; }},
    {"ClosesAfterTheHeader",
     [] {
         Case c;
         c.fileSize = beyondLoopbackBuffers();
         c.receiver.closeAfter = filestream::HeaderWidth;
         c.stream = Stream::Exactly;
         c.length = filestream::HeaderWidth;
         c.report = Report::DataSendTrace;
         return c;
     }},
    {"ClosesMidData",
     [] {
         Case c;
         c.fileSize = beyondLoopbackBuffers();
         c.receiver.closeAfter = 4 + 100000;
         c.stream = Stream::Exactly;
         c.length = 4 + 100000;
         c.report = Report::DataSendTrace;
         return c;
     }},
    {"ResetsMidData",
     [] {
         Case c;
         c.fileSize = beyondLoopbackBuffers();
         c.receiver.closeAfter = 4 + 100000;
         c.receiver.reset = true;
         c.stream = Stream::Exactly;
         c.length = 4 + 100000;
         c.report = Report::DataSendTrace;
         return c;
     }},
    {"ReadsSlowlyWithATinyReceiveBuffer",
     [] {
         Case c;
         c.fileSize = beyondSendBuffer();
         c.receiver.receiveBuffer = 1; // the system's smallest
         c.receiver.readSize = 4096;
         c.receiver.readPause = 1ms;
         c.senderMustWait = true;
         return c;
     }},
    {"SendsBytesOfItsOwnBeforeReading",
     [] {
         // Never read by the sender, so its close may come as a reset that
         // cuts the stream short: a prefix, without a report.
         Case c;
         const std::string request = "GET / HTTP/1.0\r\n\r\n";
         c.receiver.sendFirst.assign(request.begin(), request.end());
         c.stream = Stream::Prefix;
         return c;
     }},
    {"SmallBufferNeverReadsUntilTheSenderWaitsThenCloses",
     [] {
         Case c;
         c.fileSize = beyondLoopbackBuffers();
         c.receiver.receiveBuffer = 4096;
         c.receiver.closeAfter = 0;
         c.closeOnceSenderWaits = true;
         c.senderMustWait = true;
         c.stream = Stream::Exactly;
         c.length = 0;
         c.report = Report::DataSendTrace;
         return c;
     }},
    {"SecondAndThirdReceiversConnectDuringTheTransfer",
     [] {
         Case c;
         c.fileSize = beyondLoopbackBuffers();
         c.twoMoreReceivers = true;
         return c;
     }},
    {"ConnectsAndResetsBeforeTheSenderAccepts",
     [] {
         Case c;
         c.resetBeforeAccept = true;
         c.stream = Stream::None;
         c.report = Report::LengthSendTrace;
         return c;
     }},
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
    SendWatch m_sends;
};

TEST_P(ReceiverMatrix, GetsAPrefixNeverMoreAndTheProgramGoesOn)
{
    Case c = GetParam().make();
    const auto content = patternBytes(c.fileSize, 7);
    const std::string name = (m_dir / "file.bin").string();
    writeFile(name, content);
    const auto stream = streamOf(content);

    os::Fd second, third;
    if (c.twoMoreReceivers) {
        c.receiver.whenConnected = [&](int fd) {
            // Once the header is here the transfer runs; it can't end before
            // this receiver reads, as the file outgrows the buffers.
            EXPECT_TRUE(waitForBytes(fd, 20s));
            second.reset(connectTo(Port, 5s));
            third.reset(connectTo(Port, 5s));
        };
    }
    if (c.closeOnceSenderWaits)
        c.receiver.whenConnected = [this](int) { EXPECT_TRUE(m_sends.awaitWait(30s)) << "the sender never waited"; };

    std::future<Received> received;
    const std::string trace = transfer(name, [&] {
        if (c.resetBeforeAccept)
            resetAtOnce(connectTo(Port, 5s));
        else
            received = receiveInBackground(c.receiver);
    });
    m_sends.release();

    switch (c.report) {
    case Report::Nothing: EXPECT_EQ(trace, ""); break;
    case Report::LengthSendTrace: EXPECT_TRUE(isBrokenConnectionTrace(trace, true)) << trace; break;
    case Report::DataSendTrace: EXPECT_TRUE(isBrokenConnectionTrace(trace)) << trace; break;
    }
    EXPECT_TRUE(m_boxes.boxes.empty());
    if (c.senderMustWait) {
        EXPECT_GT(m_sends.waits(), 0) << "the row never made the sender wait";
    }

    if (c.stream != Stream::None) {
        ASSERT_TRUE(received.valid());
        const Received result = received.get();
        EXPECT_TRUE(result.connected);
        EXPECT_FALSE(result.timedOut);
        EXPECT_LE(result.count, stream.size());
        EXPECT_TRUE(isPrefix(result.bytes, stream)) << "the receiver got bytes the file does not hold there";
        switch (c.stream) {
        case Stream::Whole:
            EXPECT_EQ(result.count, stream.size());
            EXPECT_TRUE(result.closedBySender);
            break;
        case Stream::Exactly: EXPECT_EQ(result.count, c.length); break;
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
    if (c.twoMoreReceivers) {
        // Never accepted: nothing for them, and gone once the transfer ended.
        ASSERT_TRUE(second.valid());
        ASSERT_TRUE(third.valid());
        for (const os::Fd* late : {&second, &third}) {
            const Drained got = drain(late->get(), 10s);
            EXPECT_EQ(got.count, 0u);
            EXPECT_FALSE(got.timedOut);
            EXPECT_TRUE(got.closedBySender || got.error == ECONNRESET) << got.error;
        }
    }
    expectNextTransferWorks(m_dir.path());
}

INSTANTIATE_TEST_SUITE_P(Rows, ReceiverMatrix, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });
