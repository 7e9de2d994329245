// The server socket component on real loopback connections: listening,
// accepting through the event loop, the list of open connections, and closing.
#include "event_loop.h"
#include "files.h"
#include "filestream/filestream.h"
#include "open_file_limit.h"
#include "os/fd.h"
#include "os/net.h"
#include "os/seam.h"
#include "process_state.h"
#include "receiver.h"
#include "seam_restorer.h"
#include "vcl/ScktComp.h"
#include "vcl/Windows.h"
#include "vcl/detail/graceful_close.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace testsupport;

using ::testing::HasSubstr;

namespace {

constexpr int Port = 8686;

class ServerSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner = std::make_unique<TComponent>(nullptr);
        server = new TServerSocket(owner.get());
        server->SetPort(Port);
        vcl::SetEventExceptionHandler([this](std::exception_ptr escaped) {
            try {
                std::rethrow_exception(escaped);
            } catch (const Exception& e) {
                shown.push_back(e.Message.str());
            } catch (...) {
                shown.push_back("?");
            }
        });
    }
    void TearDown() override
    {
        owner.reset();
        vcl::SetEventExceptionHandler(nullptr);
    }

    // Runs the monotonic clock that stalls are measured by so fast that the
    // layer's stall limit passes in `limit` of real time.
    static void stallLimitPassesIn(std::chrono::milliseconds limit)
    {
        const auto real = os::realSystemCalls().monotonicNow;
        const auto start = real();
        const double speed = std::chrono::duration<double>(vcl::detail::StalledReceiverLimit) / limit;
        os::systemCalls().monotonicNow = [real, start, speed] {
            return start + std::chrono::duration_cast<std::chrono::steady_clock::duration>((real() - start) * speed);
        };
    }

    // Counts the accepts the layer makes. Where the sanitizers rule out a real
    // shortage of descriptors, one made while 'shortNow' holds is refused with
    // EMFILE instead, as the system would.
    static void countAccepts(int& calls, std::function<bool()> shortNow)
    {
        auto realAccept = os::realSystemCalls().accept;
        os::systemCalls().accept = [&calls, shortNow, realAccept](int fd, int flags) {
            ++calls;
            if (!RealDescriptorShortage && shortNow()) {
                errno = EMFILE;
                return -1;
            }
            return realAccept(fd, flags);
        };
    }

    std::unique_ptr<TComponent> owner;
    TServerSocket* server = nullptr; // owned by owner
    std::vector<std::string> shown;  // exceptions that escaped an event handler
    SeamRestorer restore;
};

TEST_F(ServerSocketTest, ListensOnEveryIPv4AddressAndRaisesOnAcceptOncePerConnectionInOrder)
{
    std::vector<std::pair<TObject*, TCustomWinSocket*>> accepted;
    server->OnAccept = [&](TObject* sender, TCustomWinSocket* socket) { accepted.emplace_back(sender, socket); };

    server->Open();
    ASSERT_TRUE(server->GetActive());
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ASSERT_EQ(::getsockname(server->Socket->SocketHandle(), reinterpret_cast<sockaddr*>(&address), &size), 0);
    EXPECT_EQ(address.sin_family, AF_INET);
    EXPECT_EQ(address.sin_addr.s_addr, htonl(INADDR_ANY));
    EXPECT_EQ(ntohs(address.sin_port), Port);

    std::vector<os::Fd> receivers;
    for (std::size_t i = 1; i <= 3; ++i) {
        receivers.emplace_back(connectTo(Port));
        ASSERT_TRUE(receivers.back().valid());
        ASSERT_TRUE(pumpUntil([&] { return accepted.size() >= i; }));
    }
    pumpPasses(20);

    ASSERT_EQ(accepted.size(), 3u);
    ASSERT_EQ(server->Socket->Connections.Count(), 3);
    EXPECT_EQ(server->Socket->ActiveConnections(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(accepted[i].first, server);
        EXPECT_EQ(accepted[i].second, server->Socket->Connections[i]);
        EXPECT_TRUE(accepted[i].second->Connected());
    }
    EXPECT_THROW(server->Socket->Connections[3], EListError);
    EXPECT_TRUE(shown.empty());
}

TEST_F(ServerSocketTest, PortTakenRaisesTheSystemsReasonAndLeavesTheSocketClosed)
{
    os::Fd other = holdPort(Port);
    ASSERT_TRUE(other.valid());

    try {
        server->Open();
        FAIL() << "Open succeeded on a port already taken";
    } catch (const Exception& e) {
        EXPECT_THAT(e.Message.str(), HasSubstr("Address already in use"));
    }
    EXPECT_FALSE(server->GetActive());
    EXPECT_EQ(server->Socket->SocketHandle(), -1);

    other.reset();
    server->Open();
    EXPECT_TRUE(server->GetActive());
    EXPECT_THROW(server->SetPort(Port + 1), ESocketError);
    EXPECT_EQ(server->GetPort(), Port);
}

TEST_F(ServerSocketTest, ConnectionZeroIsTheOldestStillOpenAndGoneReceiversAreDroppedUnread)
{
    int accepts = 0;
    server->OnAccept = [&](TObject*, TCustomWinSocket*) { ++accepts; };
    server->Open();
    auto& connections = server->Socket->Connections;

    os::Fd first(connectTo(Port));
    ASSERT_TRUE(pumpUntil([&] { return accepts == 1; }));
    os::Fd talker(connectTo(Port));
    ASSERT_EQ(::send(talker.get(), "hi", 2, MSG_NOSIGNAL), 2);
    ASSERT_TRUE(pumpUntil([&] { return accepts == 2; }));
    TCustomWinSocket* talkerSide = connections[1];

    // The oldest receiver goes: the list notices it without any new connection.
    first.reset();
    ASSERT_TRUE(pumpUntil([&] { return connections.Count() == 1; }));
    EXPECT_EQ(connections[0], talkerSide);
    // What the talker sent was never read.
    pumpPasses(20);
    int unread = 0;
    ASSERT_EQ(::ioctl(connections[0]->SocketHandle(), FIONREAD, &unread), 0);
    EXPECT_EQ(unread, 2);

    // A receiver that sent bytes and then went is dropped, at the latest, when the
    // next one arrives: it never stands before the new one.
    talker.reset();
    os::Fd third(connectTo(Port));
    ASSERT_TRUE(pumpUntil([&] { return accepts == 3; }));
    ASSERT_EQ(connections.Count(), 1);
    EXPECT_TRUE(connections[0]->Connected());
    EXPECT_NE(connections[0], talkerSide);
}

TEST_F(ServerSocketTest, CloseInsideOnAcceptEndsTheConnectionInOrderAndTheNextOpenListensAtOnce)
{
    int accepts = 0;
    server->OnAccept = [&](TObject*, TCustomWinSocket*) {
        ++accepts;
        TCustomWinSocket* connection = server->Socket->Connections[0];
        EXPECT_EQ(connection->SendBuf("x", 1), 1);
        server->Close();
        EXPECT_FALSE(server->GetActive());
        EXPECT_EQ(server->Socket->Connections.Count(), 0);
    };
    for (int round = 1; round <= 2; ++round) {
        // Our side closes first, so the port is in TIME_WAIT: listening again must work at once.
        server->Open();
        auto received = receiveInBackground({});
        ASSERT_TRUE(pumpUntil([&] { return accepts == round; }));
        Received got = received.get();
        EXPECT_TRUE(got.connected);
        EXPECT_EQ(got.bytes, std::vector<std::uint8_t>{'x'});
        EXPECT_TRUE(got.closedBySender);
        EXPECT_EQ(got.error, 0);
        EXPECT_FALSE(canConnect(Port));
    }
    pumpPasses(10);
    EXPECT_TRUE(shown.empty());
}

TEST_F(ServerSocketTest, AnExceptionEscapingOnAcceptIsShownAndTheNextReceiverIsAcceptedAfterIt)
{
    int accepts = 0;
    int acceptsWhileShown = -1;
    os::Fd second;
    server->OnAccept = [&](TObject*, TCustomWinSocket*) {
        if (++accepts == 1)
            throw Exception("no such file");
    };
    // Shows the exception the way a message box does: a nested loop, during which
    // the next receiver connects. Its OnAccept must wait until the box is closed.
    vcl::SetEventExceptionHandler([&](std::exception_ptr escaped) {
        try {
            std::rethrow_exception(escaped);
        } catch (const Exception& e) {
            shown.push_back(e.Message.str());
        }
        second.reset(connectTo(Port));
        pumpPasses(30);
        acceptsWhileShown = accepts;
    });
    server->Open();
    os::Fd first(connectTo(Port));
    ASSERT_TRUE(pumpUntil([&] { return accepts == 2; }));

    EXPECT_EQ(shown, std::vector<std::string>{"no such file"});
    EXPECT_EQ(acceptsWhileShown, 1);
    EXPECT_TRUE(second.valid());
    EXPECT_TRUE(server->GetActive());
    EXPECT_EQ(server->Socket->Connections.Count(), 2);
}

TEST_F(ServerSocketTest, BytesAcceptedBeforeCloseAllArriveThoughTheReceiverSentBytes)
{
    // A receiver that broke the rule and sent something: closing with its bytes
    // unread would reset the connection and drop what is still on its way.
    const auto payload = patternBytes(4 << 20);
    ReceiverBehaviour behaviour;
    behaviour.sendFirst = {'G', 'E', 'T', '\n'};
    behaviour.receiveBuffer = 8192;
    auto received = receiveInBackground(behaviour);

    bool sentAll = false;
    server->OnAccept = [&](TObject*, TCustomWinSocket*) {
        std::size_t done = 0;
        while (done < payload.size()) {
            int n = server->Socket->Connections[0]->SendBuf(payload.data() + done, int(payload.size() - done));
            ASSERT_GT(n, 0) << "errno " << GetLastError();
            done += std::size_t(n);
        }
        sentAll = true;
        server->Close();
    };
    server->Open();
    ASSERT_TRUE(pumpUntil([&] { return !server->GetActive(); }, 60s));
    EXPECT_TRUE(sentAll);

    Received got = received.get();
    EXPECT_EQ(got.error, 0);
    EXPECT_TRUE(got.closedBySender);
    EXPECT_EQ(got.count, payload.size());
    EXPECT_TRUE(got.bytes == payload);
}

TEST_F(ServerSocketTest, DestroyingTheOwnerClosesTheListeningSocketAndItsConnections)
{
    server->OnAccept = [&](TObject*, TCustomWinSocket* socket) { socket->SendBuf("abc", 3); };
    server->Open();
    auto received = receiveInBackground({});
    ASSERT_TRUE(pumpUntil([&] { return server->Socket->Connections.Count() == 1; }));

    owner.reset();
    Received got = received.get();
    EXPECT_EQ(got.bytes, (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    EXPECT_TRUE(got.closedBySender);
    EXPECT_FALSE(canConnect(Port));
}

TEST_F(ServerSocketTest, AnAcceptRefusedForWantOfDescriptorsDoesNotSpinAndTheReceiverIsServedLater)
{
    int acceptCalls = 0;
    bool shortage = false;
    countAccepts(acceptCalls, [&] { return shortage; });
    int accepts = 0;
    server->OnAccept = [&](TObject*, TCustomWinSocket*) { ++accepts; };
    server->Open();

    os::Fd receiver = os::openSocket().value_or(os::Fd());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(Port);
    {
        const OpenFileLimit limit(highestOpenDescriptor() + 32);
        std::vector<os::Fd> filler;
        shortage = true;
        while (RealDescriptorShortage) {
            int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                ASSERT_EQ(errno, EMFILE);
                break;
            }
            filler.emplace_back(fd);
        }
        ASSERT_EQ(::connect(receiver.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

        ASSERT_TRUE(pumpUntil([&] { return acceptCalls >= 1; }));
        EXPECT_EQ(GetLastError(), EMFILE);
        // A notifier left enabled would call accept again on every pass.
        pumpPasses(100);
        EXPECT_LT(acceptCalls, 20);
        EXPECT_EQ(accepts, 0);
        shortage = false;
    }
    ASSERT_TRUE(pumpUntil([&] { return accepts == 1; }));
    EXPECT_EQ(server->Socket->Connections.Count(), 1);
}

int openDescriptorCount()
{
    return int(testsupport::openDescriptors().size());
}

// A handler that closes the server socket and opens it again, then runs a
// nested loop (as a box does) while the next receiver waits: that receiver is
// accepted once the handler has returned, never inside it; and when no
// descriptor is left meanwhile, as soon as descriptors are back.
TEST_F(ServerSocketTest, ASocketReopenedInsideOnAcceptAcceptsTheNextReceiverAfterItEvenWhenDescriptorsRanOut)
{
    const int before = openDescriptorCount();
    std::optional<OpenFileLimit> shortage;
    int acceptCalls = 0;
    countAccepts(acceptCalls, [&] { return shortage.has_value(); });
    for (bool runOut : {false, true}) {
        SCOPED_TRACE(runOut ? "descriptors ran out in the handler" : "descriptors to spare");
        int accepts = 0;
        int acceptsInTheHandler = 0;
        int callsAtItsEnd = 0;
        bool returned = false;
        os::Fd next;
        server->OnAccept = [&](TObject*, TCustomWinSocket* socket) {
            if (++accepts > 1)
                return;
            const int ended = socket->SocketHandle();
            server->Close();
            // The ended connection's descriptor goes once its end is acknowledged:
            // before the shortage, which it would otherwise relieve.
            EXPECT_TRUE(pumpUntil([&] { return ::fcntl(ended, F_GETFD) < 0; }, 10s));
            server->Open();
            next.reset(connectTo(Port));
            // Under the sanitizers, a limit never reached: the accept call plays the shortage.
            if (runOut) {
                shortage.emplace(RealDescriptorShortage ? OpenFileLimit::leavingFree(0) : 1L << 20);
                EXPECT_TRUE(shortage->lowered() || !RealDescriptorShortage);
            }
            // Long enough for an accept to fail, rest and be tried again.
            pumpFor(800ms);
            acceptsInTheHandler = accepts;
            callsAtItsEnd = acceptCalls;
            returned = true;
        };
        server->Open();
        os::Fd first(connectTo(Port));
        ASSERT_TRUE(pumpUntil([&] { return returned; }));
        ASSERT_TRUE(next.valid());
        EXPECT_EQ(acceptsInTheHandler, 1) << "an OnAccept ran inside another";

        if (runOut) {
            // Still short after the handler: refused, resting, tried again.
            pumpFor(800ms);
            EXPECT_GT(acceptCalls, callsAtItsEnd) << "the socket opened again was never tried after the handler";
            EXPECT_LT(acceptCalls - callsAtItsEnd, 20) << "accept spun";
            EXPECT_EQ(accepts, 1);
            shortage.reset();
        }
        EXPECT_TRUE(pumpUntil([&] { return accepts == 2; }, 10s)) << "the next receiver was never served";
        EXPECT_TRUE(server->GetActive());
        EXPECT_EQ(server->Socket->Connections.Count(), 1);
        server->Close();
    }
    EXPECT_TRUE(shown.empty());
    // The ended connections held until their ends are acknowledged go too.
    EXPECT_TRUE(pumpUntil([&] { return openDescriptorCount() == before; }, 20s))
        << openDescriptorCount() - before << " descriptors left";
}

// Sends up to most bytes, or until the connection's buffers are full, without
// ever waiting, as a transfer does before its receiver stops reading; returns
// the bytes the connection took.
std::size_t fillWithoutWaiting(TCustomWinSocket* connection, std::size_t most = SIZE_MAX)
{
    static const auto piece = patternBytes(filestream::PieceSize);
    std::size_t taken = 0;
    while (taken < most) {
        ssize_t sent = ::send(connection->SocketHandle(), piece.data(), piece.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent <= 0)
            return taken;
        taken += std::size_t(sent);
    }
    return taken;
}

// Receivers that stop reading before the end and never close: each closed
// connection is held while its bytes may still be taken, but no longer than the
// stall limit, and never more than the most held at once. Then the descriptors
// are what they were before.
TEST_F(ServerSocketTest, EndedConnectionsWhoseReceiversStallAreBoundedInNumberAndInTime)
{
    constexpr int Receivers = vcl::detail::MostHeld + 6;
    const int before = openDescriptorCount();
    int accepts = 0;
    server->OnAccept = [&](TObject*, TCustomWinSocket* socket) {
        ++accepts;
        EXPECT_GT(fillWithoutWaiting(socket), 0u);
        socket->Close();
    };
    server->Open();
    std::vector<os::Fd> receivers;
    for (int i = 1; i <= Receivers; ++i) {
        receivers.emplace_back(connectTo(Port, 20s, 4096));
        ASSERT_TRUE(receivers.back().valid());
        ASSERT_TRUE(pumpUntil([&] { return accepts == i; }));
    }
    pumpPasses(20);
    // Ours: the listening socket and the ended connections held.
    const int held = openDescriptorCount() - before - Receivers - 1;
    EXPECT_EQ(held, vcl::detail::MostHeld);

    stallLimitPassesIn(200ms);
    EXPECT_TRUE(pumpUntil([&] { return openDescriptorCount() == before + Receivers + 1; }, 20s))
        << openDescriptorCount() - before - Receivers - 1 << " still held";

    // What was sent before the stall is still delivered, then the end of stream:
    // the connections were closed plainly, never reset.
    int unreadAtEnd = 0;
    for (os::Fd& receiver : receivers) {
        char buffer[1 << 16];
        ssize_t got = 0;
        while ((got = ::recv(receiver.get(), buffer, sizeof buffer, 0)) > 0) {
        }
        unreadAtEnd += got != 0;
    }
    EXPECT_EQ(unreadAtEnd, 0) << "receivers that saw a reset or no end of stream";
    receivers.clear();
    server->Close();
    EXPECT_EQ(openDescriptorCount(), before);
}

// The oldest held connection is the one let go when one more ends than may be
// held. Its receiver had sent bytes of its own after the end, which nobody
// reads: they are drained before the close, so that the close is in order and
// not a reset. That receiver still reads every byte it was sent, then the end
// of the stream.
TEST_F(ServerSocketTest, TheOldestHeldConnectionLetGoForANewOneStillEndsInOrderThoughItsReceiverSentBytes)
{
    const int before = openDescriptorCount();
    std::vector<std::size_t> taken;
    server->OnAccept = [&](TObject*, TCustomWinSocket* socket) {
        taken.push_back(fillWithoutWaiting(socket));
        socket->Close();
    };
    server->Open();
    std::vector<os::Fd> receivers;
    for (int i = 1; i <= vcl::detail::MostHeld; ++i) {
        receivers.emplace_back(connectTo(Port, 20s, 4096));
        ASSERT_TRUE(receivers.back().valid());
        ASSERT_TRUE(pumpUntil([&] { return taken.size() == std::size_t(i); }));
    }
    // Held connections are looked at less and less often (a look drains them
    // too): the bytes come well after the last look, and the new connection
    // right after them.
    pumpFor(1500ms);
    const char own[] = "the receiver's own bytes";
    ASSERT_EQ(::send(receivers.front().get(), own, sizeof own, MSG_NOSIGNAL), ssize_t(sizeof own));
    receivers.emplace_back(connectTo(Port, 20s, 4096));
    ASSERT_TRUE(pumpUntil([&] { return taken.size() == std::size_t(vcl::detail::MostHeld + 1); }));
    ASSERT_GT(taken.front(), 0u);

    const Received first = readToEnd(receivers.front().get(), 10s, Keep::Header);
    EXPECT_EQ(first.count, taken.front());
    EXPECT_TRUE(first.closedBySender) << "error " << first.error << (first.timedOut ? ", timed out" : "");

    // The others, ended by their receivers, are let go in turn.
    receivers.clear();
    server->Close();
    EXPECT_TRUE(pumpUntil([&] { return openDescriptorCount() == before; }, 20s))
        << openDescriptorCount() - before << " descriptors left";
}

// A receiver that keeps reading, however slowly, is never cut short: its bytes
// are acknowledged a few at a time, and each is progress.
TEST_F(ServerSocketTest, AnEndedConnectionWhoseReceiverKeepsReadingIsHeldToTheEnd)
{
    const auto limit = 300ms;
    stallLimitPassesIn(limit);
    const int before = openDescriptorCount();
    std::size_t taken = 0;
    bool closed = false;
    server->OnAccept = [&](TObject*, TCustomWinSocket* socket) {
        taken = fillWithoutWaiting(socket, 64 << 10);
        socket->Close();
        closed = true;
    };
    ReceiverBehaviour slow;
    slow.receiveBuffer = 4096;
    slow.readSize = 1024;
    slow.readPause = 20ms;
    // Reads only once the sender has filled every buffer and closed.
    slow.whenConnected = [&](int) {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!closed && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    };
    server->Open();
    auto received = receiveInBackground(slow);
    ASSERT_TRUE(pumpUntil([&] { return closed; }));
    // Reading takes far longer than the limit; past it, the connection is still
    // held: the listening socket, the receiver's socket and ours.
    ASSERT_GT(taken / slow.readSize * slow.readPause, 3 * limit);
    pumpUntil([] { return false; }, 2 * limit);
    EXPECT_NE(received.wait_for(0s), std::future_status::ready) << "read faster than planned";
    EXPECT_EQ(openDescriptorCount(), before + 3);

    ASSERT_TRUE(pumpUntil([&] { return received.wait_for(0s) == std::future_status::ready; }, 60s));
    Received got = received.get();
    EXPECT_EQ(got.error, 0);
    EXPECT_TRUE(got.closedBySender);
    EXPECT_EQ(got.count, taken);
    EXPECT_TRUE(pumpUntil([&] { return openDescriptorCount() == before + 1; }));
}

} // namespace
