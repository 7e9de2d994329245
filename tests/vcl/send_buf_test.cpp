// SendBuf on real connections: waiting while the receiver falls behind, partial
// counts, real and substituted failures, and the error kept for GetLastError.
#include "event_loop.h"
#include "files.h"
#include "filestream/filestream.h"
#include "interrupting_timer.h"
#include "receiver.h"
#include "seam_restorer.h"
#include "send_counter.h"
#include "vcl/ScktComp.h"
#include "vcl/Windows.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <cerrno>
#include <memory>
#include <sys/socket.h>

using namespace testsupport;

namespace {

// Exercises SendBuf against a background receiver that reads slowly, resets, or plainly reads to
// the end. Most tests hand serve a lambda of sends; serve runs it inside OnAccept while pumpUntil
// turns the event loop, closes the server and gives back what the receiver collected. The reset
// test installs its own handler, because it has to wait for the receiver before sending. Two tests
// replace the send entry of os::systemCalls(), so that an error comes at a known call.
constexpr int Port = 8686;

// A listening component whose OnAccept runs the test's sending code, as the
// form's transfer handler does: on the GUI thread, to Connections[0].
class SendBufTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner = std::make_unique<TComponent>(nullptr);
        server = new TServerSocket(owner.get());
        server->SetPort(Port);
    }

    // Opens, lets one receiver connect, runs send(connection) inside OnAccept, and
    // returns what the receiver got.
    template <class Send>
    Received serve(const ReceiverBehaviour& behaviour, Send send)
    {
        // The handler holds done and send by reference, so both must outlive every accept; Close
        // inside the handler ends listening before serve returns.
        bool done = false;
        server->OnAccept = [&](TObject*, TCustomWinSocket*) {
            // An ASSERT that fails inside send leaves that lambda alone: Close and done still
            // follow, so the receiver sees an end and the pump stops.
            send(server->Socket->Connections[0]);
            server->Close();
            done = true;
        };
        server->Open();
        auto received = receiveInBackground(behaviour);
        EXPECT_TRUE(pumpUntil([&] { return done; }, 60s));
        return received.get();
    }

    std::unique_ptr<TComponent> owner;
    TServerSocket* server = nullptr;
    // Declared last, so destroyed first, while owner and the sockets under it still exist.
    SeamRestorer restore;
};

TEST_F(SendBufTest, WaitsWithoutDispatchingEventsAndAPayloadFarLargerThanTheBuffersArrivesWhole)
{
    const auto payload = patternBytes(8 << 20, 7);
    ReceiverBehaviour slow;
    slow.receiveBuffer = 4096;
    slow.readSize = 4096;

    bool timerFired = false;
    // Starts out true so that the check below fails if the sends are cut short and the real value
    // is never stored.
    bool timerFiredDuringSends = true;
    int partialSends = 0;
    Received got = serve(slow, [&](TCustomWinSocket* connection) {
        // A zero timer fires as soon as the event loop runs. If SendBuf dispatched events while
        // waiting, timerFired would be set before the last piece was out.
        QTimer::singleShot(0, [&] { timerFired = true; });
        std::size_t done = 0;
        while (done < payload.size()) {
            int asked = int(payload.size() - done);
            int n = connection->SendBuf(payload.data() + done, asked);
            ASSERT_GE(n, 1) << "errno " << GetLastError();
            ASSERT_LE(n, asked);
            // Adds 1 for each call that took less than it was asked to; at least one must occur,
            // or partial counts were not put to the test.
            partialSends += n < asked;
            done += std::size_t(n);
        }
        timerFiredDuringSends = timerFired;
        EXPECT_EQ(connection->SendBuf(payload.data(), 0), 0);
    });

    EXPECT_FALSE(timerFiredDuringSends);
    // The timer does fire once the loop turns again, which shows that it was pending and not lost.
    EXPECT_TRUE(pumpUntil([&] { return timerFired; }));
    EXPECT_GE(partialSends, 1);
    EXPECT_TRUE(got.closedBySender);
    EXPECT_EQ(got.error, 0);
    EXPECT_EQ(got.count, payload.size());
    EXPECT_TRUE(got.bytes == payload);
}

// A program may take signals with handlers installed without SA_RESTART: a
// timer's, again and again while SendBuf waits on a full connection. The wait
// is taken up again each time, and the payload arrives whole.
TEST_F(SendBufTest, ASignalThatInterruptsItsWaitForAFullConnectionIsNotAFailure)
{
    const auto payload = patternBytes(8 << 20, 9);
    ReceiverBehaviour slow;
    slow.receiveBuffer = 4096;
    slow.readSize = 4096;
    SendCounter sends;
    int interruptions = 0;
    Received got = serve(slow, [&](TCustomWinSocket* connection) {
        // Lives only as long as the sends, so its count has to be read before the lambda ends.
        InterruptingTimer timer;
        std::size_t done = 0;
        while (done < payload.size()) {
            const int n = connection->SendBuf(payload.data() + done, int(payload.size() - done));
            ASSERT_GE(n, 1) << "errno " << GetLastError();
            done += std::size_t(n);
        }
        interruptions = timer.signalsTaken();
    });

    // These two checks keep the test from passing idly: the connection must have been full, and a
    // signal must have come.
    EXPECT_GT(sends.waits(), 0) << "the connection was never full";
    EXPECT_GT(interruptions, 0) << "no signal came while the payload went out";
    EXPECT_TRUE(got.closedBySender);
    EXPECT_EQ(got.count, payload.size());
    EXPECT_TRUE(got.bytes == payload);
}

TEST_F(SendBufTest, AReceiverThatResetGivesMinusOneWithEpipeOrEconnresetAndNoSignal)
{
    ReceiverBehaviour resetting;
    resetting.closeAfter = 0;
    resetting.reset = true;
    // The handler is set before the receiver exists, so it shares a future that is filled in after
    // Open. It can't run earlier than the pump below, when the future is in place.
    auto received = std::make_shared<std::future<Received>>();

    int result = 0;
    int error = 0;
    bool done = false;
    server->OnAccept = [&](TObject*, TCustomWinSocket*) {
        // Blocks until the receiver is finished, so the reset precedes the first send.
        ASSERT_EQ(received->wait_for(20s), std::future_status::ready);
        // Whether the first sends still fit in the buffers depends on timing:
        // send until the failure shows, within far more than the buffers hold.
        const auto piece = patternBytes(filestream::PieceSize);
        for (int i = 0; i < 16384 && result >= 0; ++i)
            result = server->Socket->Connections[0]->SendBuf(piece.data(), int(piece.size()));
        error = GetLastError();
        done = true;
    };
    server->Open();
    *received = receiveInBackground(resetting);
    ASSERT_TRUE(pumpUntil([&] { return done; }));

    // Getting this far is part of the test: SIGPIPE, left at its default action, would have ended
    // the process.
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << error;
}

TEST_F(SendBufTest, ASubstitutedFailureAfterTwoPiecesKeepsItsErrorForGetLastError)
{
    constexpr int Piece = int(filestream::PieceSize);
    std::size_t accepted = 0;
    auto realSend = os::realSystemCalls().send;
    os::systemCalls().send = [&](int fd, const void* data, std::size_t size, int flags) -> ssize_t {
        if (accepted >= 2 * Piece) {
            errno = ECONNRESET;
            return -1;
        }
        // Caps each real send at what is left of two pieces, so accepted stops at exactly 2 *
        // Piece. The third SendBuf then fails before its first byte and returns -1, not a partial
        // count.
        ssize_t n = realSend(fd, data, std::min<std::size_t>(size, 2 * Piece - accepted), flags);
        if (n > 0)
            accepted += std::size_t(n);
        return n;
    };

    const auto piece = patternBytes(Piece);
    std::vector<int> results;
    int kept = 0;
    Received got = serve({}, [&](TCustomWinSocket* connection) {
        for (int i = 0; i < 3; ++i)
            results.push_back(connection->SendBuf(piece.data(), int(piece.size())));
        // Wipes errno so that ECONNRESET can only come from the copy kept for GetLastError.
        errno = 0;
        kept = GetLastError();
    });

    EXPECT_EQ(results, (std::vector<int>{Piece, Piece, -1}));
    EXPECT_EQ(kept, ECONNRESET);
    // The failure was played by the substitute, so the connection itself is intact and both
    // accepted pieces still arrive.
    EXPECT_EQ(got.count, 2u * Piece);
    EXPECT_TRUE(got.closedBySender);
}

TEST_F(SendBufTest, ASendThatCanTakeNothingNowIsRetriedAndClosedSocketsFailAsNotSockets)
{
    int wouldBlock = 2;
    int calls = 0;
    auto realSend = os::realSystemCalls().send;
    os::systemCalls().send = [&](int fd, const void* data, std::size_t size, int flags) -> ssize_t {
        ++calls;
        // Counts down 2, 1, 0: the first two calls report EAGAIN and the third sends, hence calls
        // == 3 for a single SendBuf.
        if (wouldBlock-- > 0) {
            errno = EAGAIN;
            return -1;
        }
        return realSend(fd, data, size, flags);
    };

    int result = 0;
    // Never connected, so it has no socket to send on.
    TCustomWinSocket closed;
    Received got = serve({}, [&](TCustomWinSocket* connection) { result = connection->SendBuf("abcd", 4); });
    EXPECT_EQ(result, 4);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(got.bytes, (std::vector<std::uint8_t>{'a', 'b', 'c', 'd'}));

    EXPECT_EQ(closed.SendBuf("x", 1), -1);
    EXPECT_EQ(GetLastError(), ENOTSOCK);
}

} // namespace
