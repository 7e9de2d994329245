// The form edition against receivers that misbehave, through the real form on
// real loopback connections: each row a receiver, checked for the bytes it got,
// the status the form shows, and the state the form is left in.
#include "faults.h"

#include "interruptions.h"
#include "os/fd.h"
#include "seam_restorer.h"

#include <iostream>
#include <optional>
#include <sys/socket.h>

using namespace faults;
using namespace testsupport;

namespace {

// What a row's receiver reaches while the transfer runs.
struct RowContext {
    const SendCounter& sends;
    std::uint64_t streamLength = 0;
    std::shared_future<void> handlerEnded{}; // ready once the form's handler has returned
    std::vector<os::Fd> extras{};            // receivers connected besides; read once the receiver has ended
    bool sawSenderBlocked = false;
    bool sentAfterTheHandler = false;

    void untilSenderBlocked(int fd) { sawSenderBlocked = sends.waitUntilSenderBlocked(fd, streamLength); }
};

struct Row {
    const char* name;
    std::uint64_t (*size)();
    ReceiverBehaviour behaviour{};
    Status::Kind outcome; // SentDone or SendError
    // The bytes a receiver whose transfer fails gets, when the row fixes them
    // (one that ends in "sent done" gets the whole stream).
    std::optional<std::uint64_t> gets{};
    // The row's own doing on the receiver's thread, once it has connected.
    void (*whenConnected)(RowContext& run, int fd) = nullptr;
    bool waitsForBlockedSender = false;
    int extraReceivers = 0;            // connected while the transfer runs
    bool sendsAfterTheHandler = false; // its bytes come once the handler has closed the connection
    // Puts a call that a signal interrupts once in the seam; tells whether it did.
    InterruptedOnce (*interrupt)() = nullptr;
};

// Rows are known by their names, in test names and failure messages alike.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

// A receiver that stops reading can't take a file this large: the
// connection's buffers can't grow to hold it.
std::uint64_t overfill()
{
    return largestBuffers() + (1 << 20) + 1;
}

constexpr std::uint64_t MidData = filestream::HeaderWidth + 100001; // not at a piece's edge

const Row rows[] = {
    {.name = "ReadsAll", .size = overfill, .outcome = Status::SentDone},
    {.name = "ClosesAfterTheHeader",
     .size = overfill,
     .behaviour = {.closeAfter = 4},
     .outcome = Status::SendError,
     .gets = 4},
    {.name = "ClosesMidData",
     .size = overfill,
     .behaviour = {.closeAfter = MidData},
     .outcome = Status::SendError,
     .gets = MidData},
    {.name = "ResetsMidData",
     .size = overfill,
     .behaviour = {.closeAfter = MidData, .reset = true},
     .outcome = Status::SendError,
     .gets = MidData},
    {.name = "ReadsSlowlyWithATinyReceiveBuffer",
     .size = [] { return std::uint64_t(200003); },
     .behaviour = {.receiveBuffer = 2048, .readPause = 1ms, .readSize = 512},
     .outcome = Status::SentDone},
    // A small buffer, so that the close comes while bytes still wait to go out.
    {.name = "SendsBytesOfItsOwnBeforeReading",
     .size = [] { return std::uint64_t((1 << 20) + 5); },
     .behaviour = {.receiveBuffer = 4096, .sendFirst = patternBytes(1000, 99)},
     .outcome = Status::SentDone},
    // The connection takes this file whole at once, so the handler closes it
    // before the receiver has read much: the receiver's bytes reach a
    // connection that still has most of the stream to deliver.
    {.name = "SendsBytesOfItsOwnAfterTheFormClosedTheConnectionThenReads",
     .size = [] { return std::uint64_t(200003); },
     .behaviour = {.receiveBuffer = 4096},
     .outcome = Status::SentDone,
     .whenConnected =
         [](RowContext& run, int fd) {
             if (run.handlerEnded.wait_for(20s) != std::future_status::ready || run.sends.senderBlocked())
                 return;
             run.sentAfterTheHandler = ::send(fd, "GET\n", 4, MSG_NOSIGNAL) == 4;
         },
     .sendsAfterTheHandler = true},
    {.name = "SmallReceiveBufferReadsNothingUntilTheSenderBlocksThenCloses",
     .size = overfill,
     .behaviour = {.receiveBuffer = 4096, .closeAfter = 0},
     .outcome = Status::SendError,
     .gets = 0,
     .whenConnected = [](RowContext& run, int fd) { run.untilSenderBlocked(fd); },
     .waitsForBlockedSender = true},
    {.name = "ASecondAndAThirdReceiverConnectDuringTheTransfer",
     .size = overfill,
     .outcome = Status::SentDone,
     .whenConnected =
         [](RowContext& run, int fd) {
             run.untilSenderBlocked(fd);
             for (int i = 0; i < 2; ++i)
                 run.extras.emplace_back(connectTo(Port, 5s));
         },
     .waitsForBlockedSender = true,
     .extraReceivers = 2},
    // A signal that lands in a send or an accept is no failure: the call goes on.
    {.name = "ASendIsInterruptedMidStream",
     .size = overfill,
     .outcome = Status::SentDone,
     .interrupt = interruptOneSendMidStream},
    {.name = "TheAcceptIsInterrupted", .size = overfill, .outcome = Status::SentDone, .interrupt = interruptOneAccept},
    {.name = "ConnectsAndClosesAtOnce",
     .size = overfill,
     .behaviour = {.closeAfter = 0},
     .outcome = Status::SendError,
     .gets = 0},
};

class FaultMatrix : public PelloryFormTest, public ::testing::WithParamInterface<Row> {};

TEST_P(FaultMatrix, TheReceiverGetsAPrefixOfTheStreamAndTheFormReportsWhatTheConnectionTook)
{
    const Row& row = GetParam();
    SeamRestorer restorer;
    const InterruptedOnce interrupted = row.interrupt ? row.interrupt() : nullptr;
    const std::vector<std::uint8_t> content = patternBytes(row.size(), 7);
    setEdit1(fileWith(content, "payload").string());
    RowContext run{.sends = *sends, .streamLength = filestream::HeaderWidth + content.size()};
    std::promise<void> handlerEnd;
    run.handlerEnded = handlerEnd.get_future().share();
    BoxWatch boxes;

    press();
    ASSERT_EQ(formState(), FormState::Listening);
    ReceiverBehaviour behaviour = row.behaviour;
    behaviour.readWithin = 20s;
    if (row.whenConnected)
        behaviour.whenConnected = [&run, &row](int fd) { row.whenConnected(run, fd); };
    auto receiving = receiveInBackground(behaviour);
    // Until the handler has run (it enables Button1 at its end) and the receiver is done.
    const bool handlerRan = pumpUntil([&] { return Form1->Button1->GetEnabled(); }, 120s);
    handlerEnd.set_value();
    ASSERT_TRUE(handlerRan);
    ASSERT_TRUE(pumpUntil([&] { return isReady(receiving); }, 120s));
    Received received = receiving.get();
    const std::string status = statusText();

    std::cout << "[ row ] " << row.name << ": " << content.size() << " file bytes; receiver got " << received.count
              << (received.closedBySender ? ", orderly end" : "") << (received.error ? ", error " : "")
              << (received.error ? std::to_string(received.error) : "") << "; connection took " << sends->accepted()
              << "; status \"" << status << "\"; " << nameOf(formState()) << std::endl;

    EXPECT_TRUE(received.connected);
    EXPECT_FALSE(received.timedOut);
    EXPECT_TRUE(consistent(content, received, status, sends->accepted()));
    EXPECT_EQ(parseStatus(status).kind, row.outcome) << status;
    if (row.outcome == Status::SentDone) {
        EXPECT_EQ(received.count, run.streamLength);
        EXPECT_TRUE(wholeStream(content, received));
    } else if (row.gets) {
        EXPECT_EQ(received.count, *row.gets);
    }
    if (row.sendsAfterTheHandler) {
        EXPECT_TRUE(run.sentAfterTheHandler) << "the connection could not take the file at once";
    }
    if (row.waitsForBlockedSender) {
        EXPECT_TRUE(run.sawSenderBlocked) << "the sender never had to wait";
    }
    if (interrupted) {
        EXPECT_TRUE(*interrupted) << "the call was never interrupted";
    }
    EXPECT_TRUE(boxes.seen.empty()) << boxes.texts().front();
    EXPECT_EQ(formState(), FormState::Idle);

    // Receivers that came during the transfer waited unaccepted and are
    // turned away without data when the form stops listening.
    ASSERT_EQ(run.extras.size(), std::size_t(row.extraReceivers));
    for (os::Fd& extra : run.extras) {
        ASSERT_TRUE(extra.valid());
        Received rest = readToEnd(extra.get(), 10s, Keep::Header);
        EXPECT_EQ(rest.count, 0u);
        EXPECT_TRUE(rest.ended());
    }

    // Nothing more happens: no second transfer, no box, the form stays idle.
    pumpFor(100ms);
    EXPECT_EQ(statusText(), status);
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_EQ(formState(), FormState::Idle);
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

} // namespace
