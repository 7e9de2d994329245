// The form edition against receivers that misbehave, through the real form on
// real loopback connections: each row a receiver, checked for the bytes it got,
// the status the form shows, and the state the form is left in.
#include "faults.h"

#include "os/fd.h"

#include <iostream>
#include <optional>
#include <sys/socket.h>

using namespace faults;
using namespace testsupport;

namespace {

struct Row {
    const char* receiver;
    std::uint64_t size;
    ReceiverBehaviour behaviour;
    Status::Kind outcome;              // SentDone or SendError
    std::optional<std::uint64_t> gets; // the bytes the receiver gets, when the row fixes them
    bool waitsForBlockedSender = false;
    int extraReceivers = 0;            // connected while the transfer runs
    bool sendsAfterTheHandler = false; // its bytes come once the handler has closed the connection
};

using FaultMatrix = FormTest;

TEST_F(FaultMatrix, EachReceiverGetsAPrefixOfTheStreamAndTheFormReportsWhatTheConnectionTook)
{
    // A receiver that stops reading can't take a file this large: the
    // connection's buffers can't grow to hold it.
    const std::uint64_t overfill = largestBuffers() + (1 << 20) + 1;
    const std::uint64_t midData = filestream::HeaderWidth + 100001; // not at a piece's edge

    std::vector<os::Fd> extras; // filled on the receiver's thread, read after it ended
    std::promise<void> handlerEnd;
    std::shared_future<void> handlerEnded;
    bool sentAfterTheHandler = false;
    bool sawSenderBlocked = false;
    std::uint64_t streamLength = 0;
    auto untilSenderBlocked = [&](int fd) { sawSenderBlocked = sends->waitUntilSenderBlocked(fd, streamLength); };

    std::vector<Row> rows;
    {
        Row row{"reads all", overfill, {}, Status::SentDone, 4 + overfill};
        rows.push_back(row);
    }
    {
        Row row{"closes after the header", overfill, {}, Status::SendError, 4};
        row.behaviour.closeAfter = 4;
        rows.push_back(row);
    }
    {
        Row row{"closes mid-data", overfill, {}, Status::SendError, midData};
        row.behaviour.closeAfter = midData;
        rows.push_back(row);
    }
    {
        Row row{"resets (SO_LINGER 0) mid-data", overfill, {}, Status::SendError, midData};
        row.behaviour.closeAfter = midData;
        row.behaviour.reset = true;
        rows.push_back(row);
    }
    {
        Row row{"reads slowly with a tiny receive buffer", 200003, {}, Status::SentDone, 4 + 200003};
        row.behaviour.receiveBuffer = 2048;
        row.behaviour.readSize = 512;
        row.behaviour.readPause = 1ms;
        rows.push_back(row);
    }
    {
        // A small buffer, so that the close comes while bytes still wait to go out.
        Row row{"sends bytes of its own before reading", (1 << 20) + 5, {}, Status::SentDone, 4 + (1 << 20) + 5};
        row.behaviour.sendFirst = patternBytes(1000, 99);
        row.behaviour.receiveBuffer = 4096;
        rows.push_back(row);
    }
    {
        // The connection takes this file whole at once, so the handler closes it
        // before the receiver has read much: the receiver's bytes reach a
        // connection that still has most of the stream to deliver.
        Row row{"sends bytes of its own after the form closed the connection, then reads",
                200003,
                {},
                Status::SentDone,
                4 + 200003};
        row.behaviour.receiveBuffer = 4096;
        row.behaviour.whenConnected = [&](int fd) {
            if (handlerEnded.wait_for(20s) != std::future_status::ready || sends->senderBlocked())
                return;
            sentAfterTheHandler = ::send(fd, "GET\n", 4, MSG_NOSIGNAL) == 4;
        };
        row.sendsAfterTheHandler = true;
        rows.push_back(row);
    }
    {
        Row row{"small receive buffer, reads nothing until the sender blocks, then closes",
                overfill,
                {},
                Status::SendError,
                0};
        row.behaviour.receiveBuffer = 4096;
        row.behaviour.closeAfter = 0;
        row.behaviour.whenConnected = untilSenderBlocked;
        row.waitsForBlockedSender = true;
        rows.push_back(row);
    }
    {
        Row row{
            "a second and a third receiver connect during the transfer", overfill, {}, Status::SentDone, 4 + overfill};
        row.behaviour.whenConnected = [&](int fd) {
            untilSenderBlocked(fd);
            for (int i = 0; i < 2; ++i)
                extras.emplace_back(connectTo(Port, 5s));
        };
        row.waitsForBlockedSender = true;
        row.extraReceivers = 2;
        rows.push_back(row);
    }
    {
        Row row{"connects and closes at once", overfill, {}, Status::SendError, 0};
        row.behaviour.closeAfter = 0;
        rows.push_back(row);
    }

    std::uint32_t seed = 1;
    for (Row& row : rows) {
        SCOPED_TRACE(row.receiver);
        const std::vector<std::uint8_t> content = patternBytes(row.size, seed++);
        setEdit1(fileWith(content, "payload").string());
        extras.clear();
        sawSenderBlocked = false;
        streamLength = filestream::HeaderWidth + content.size();
        sends->reset();
        handlerEnd = {};
        handlerEnded = handlerEnd.get_future().share();
        sentAfterTheHandler = false;
        formtest::BoxWatcher boxes;

        press();
        ASSERT_EQ(formState(), FormState::Listening);
        row.behaviour.readWithin = 20s;
        auto receiving = receiveInBackground(row.behaviour);
        // Until the handler has run (it enables Button1 at its end) and the receiver is done.
        ASSERT_TRUE(pumpUntil([&] { return Form1->Button1->GetEnabled(); }, 120s));
        handlerEnd.set_value();
        ASSERT_TRUE(pumpUntil([&] { return isReady(receiving); }, 120s));
        Received received = receiving.get();
        const std::string status = statusText();

        std::cout << "[ row ] " << row.receiver << ": " << row.size << " file bytes; receiver got " << received.count
                  << (received.closedBySender ? ", orderly end" : "") << (received.error ? ", error " : "")
                  << (received.error ? std::to_string(received.error) : "") << "; connection took " << sends->accepted()
                  << "; status \"" << status << "\"; " << nameOf(formState()) << std::endl;

        EXPECT_TRUE(received.connected);
        EXPECT_FALSE(received.timedOut);
        EXPECT_TRUE(consistent(content, received, status, sends->accepted()));
        EXPECT_EQ(parseStatus(status).kind, row.outcome) << status;
        if (row.gets) {
            EXPECT_EQ(received.count, *row.gets);
        }
        if (row.outcome == Status::SentDone) {
            EXPECT_TRUE(wholeStream(content, received));
        }
        if (row.sendsAfterTheHandler) {
            EXPECT_TRUE(sentAfterTheHandler) << "the connection could not take the file at once";
        }
        if (row.waitsForBlockedSender) {
            EXPECT_TRUE(sawSenderBlocked) << "the sender never had to wait";
        }
        EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
        EXPECT_EQ(formState(), FormState::Idle);

        // Receivers that came during the transfer waited unaccepted and are
        // turned away without data when the form stops listening.
        ASSERT_EQ(extras.size(), std::size_t(row.extraReceivers));
        for (os::Fd& extra : extras) {
            ASSERT_TRUE(extra.valid());
            Drained rest = drain(extra.get());
            EXPECT_EQ(rest.count, 0u);
            EXPECT_TRUE(rest.ended);
        }

        // Nothing more happens: no second transfer, no box, the form stays idle.
        pumpFor(100ms);
        EXPECT_EQ(statusText(), status);
        EXPECT_TRUE(boxes.texts.empty());
        EXPECT_EQ(formState(), FormState::Idle);
    }
}

} // namespace
