// The framework's sockets: a bind that fails leaves
// nothing to wait on, and the blocking calls wait inside the application's
// event processing and finish what they were asked to do.
// The system's socket headers before the framework's, which then leaves the
// socket types to them.
#include <netinet/in.h>
#include <sys/socket.h>

#include "files.h"
#include "interrupting_timer.h"
#include "receiver.h"
#include "seam_restorer.h"
#include "send_counter.h"

#include "mfc/afxsock.h"
#include "mfc/detail/framework_calls.h"
#include "mfc/winbase.h"
#include "os/fd.h"
#include "os/net.h"
#include "os/seam.h"

#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace testsupport;

namespace {

// A port that something else is listening on, for as long as the object lives.
class TakenPort {
public:
    TakenPort() : m_fd(holdPort(0)) { EXPECT_TRUE(m_fd.valid()); }
    std::uint16_t port() const { return std::uint16_t(localPort(m_fd.get())); }

private:
    os::Fd m_fd;
};

// A receiver for the port socket listens on.
std::future<Received> receiverFor(const CAsyncSocket& socket)
{
    ReceiverBehaviour behaviour;
    behaviour.port = std::uint16_t(localPort(socket.m_hSocket));
    return receiveInBackground(behaviour);
}

} // namespace

TEST(AfxSocketInit, AFailedStartIsReportedUntilOneSucceeds)
{
    TableRestorer restorer(mfc::detail::frameworkCalls());
    mfc::detail::frameworkCalls().startSockets = [] { return false; };
    EXPECT_FALSE(AfxSocketInit());
    EXPECT_FALSE(AfxSocketInit(nullptr));
    mfc::detail::frameworkCalls().startSockets = [] { return true; };
    EXPECT_TRUE(AfxSocketInit());
    // Started once, they stay started: the start is not tried again.
    mfc::detail::frameworkCalls().startSockets = [] { return false; };
    EXPECT_TRUE(AfxSocketInit());
}

TEST(CSocket, AFailedBindLeavesASocketThatFailsAtOnce)
{
    TakenPort taken;
    CSocket listening;
    EXPECT_FALSE(listening.Create(taken.port(), SOCK_STREAM, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(EADDRINUSE));
    EXPECT_EQ(listening.m_hSocket, INVALID_SOCKET);

    EXPECT_FALSE(listening.Listen(5));
    EXPECT_EQ(GetLastError(), DWORD(ENOTSOCK));
    CSocket connection;
    EXPECT_FALSE(listening.Accept(connection));
    EXPECT_EQ(GetLastError(), DWORD(ENOTSOCK));
    const char byte = 'x';
    EXPECT_EQ(connection.Send(&byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(GetLastError(), DWORD(ENOTSOCK));
    connection.Close();
}

TEST(CSocket, CreateBindsToTheDottedAddressGivenAndAcceptTellsThePeer)
{
    CSocket listening;
    ASSERT_TRUE(listening.Create(0, SOCK_STREAM, "127.0.0.1"));
    sockaddr_in bound{};
    socklen_t boundLength = sizeof bound;
    ASSERT_EQ(::getsockname(listening.m_hSocket, reinterpret_cast<sockaddr*>(&bound), &boundLength), 0);
    EXPECT_EQ(bound.sin_addr.s_addr, htonl(INADDR_LOOPBACK));

    ASSERT_TRUE(listening.Listen());
    auto received = receiverFor(listening);
    CSocket connection;
    sockaddr_in peer{};
    int peerLength = sizeof peer;
    ASSERT_TRUE(listening.Accept(connection, reinterpret_cast<sockaddr*>(&peer), &peerLength));
    EXPECT_EQ(peerLength, int(sizeof peer));
    EXPECT_EQ(peer.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    connection.Close();
    EXPECT_TRUE(received.get().connected);
}

// What Create refuses with EINVAL through the last error, before a socket is
// left open: anything but a dotted IPv4 address, and a port past 65535 (which
// a 16-bit port field would cut to another port, 65536 to 0: any port at all).
struct CreateRefusal {
    const char* name;
    UINT port;
    const char* address;
};

void PrintTo(const CreateRefusal& row, std::ostream* out)
{
    *out << row.name;
}

class CreateRefuses : public ::testing::TestWithParam<CreateRefusal> {};

TEST_P(CreateRefuses, WithEinvalAndLeavesNoSocket)
{
    CSocket refused;
    EXPECT_FALSE(refused.Create(GetParam().port, SOCK_STREAM, GetParam().address));
    EXPECT_EQ(GetLastError(), DWORD(EINVAL));
    EXPECT_EQ(refused.m_hSocket, INVALID_SOCKET);
}

INSTANTIATE_TEST_SUITE_P(Rows, CreateRefuses,
                         ::testing::Values(CreateRefusal{"HostName", 0, "localhost"},
                                           CreateRefusal{"ThreeParts", 0, "127.0.0"}, CreateRefusal{"IPv6", 0, "::1"},
                                           CreateRefusal{"EmptyAddress", 0, ""},
                                           CreateRefusal{"Port65536", 65536, nullptr},
                                           CreateRefusal{"Port65537CutTo1", 65536 + 1, "127.0.0.1"},
                                           CreateRefusal{"LargestPort", 0xFFFFFFFFu, nullptr}),
                         [](const ::testing::TestParamInfo<CreateRefusal>& info) {
                             return std::string(info.param.name);
                         });

// Paints once asked to, and lets a receiver connect only then: an Accept that
// did not dispatch paint while it waited would wait until the fallback.
class PaintRecorder : public QWidget {
public:
    bool armed = false;
    bool paintedWhileWaiting = false;
    std::function<void()> onPaint;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), Qt::white);
        if (armed && onPaint) {
            armed = false;
            paintedWhileWaiting = true;
            onPaint();
        }
    }
};

TEST(CSocket, AcceptWaitsWhileWindowsRepaint)
{
    CSocket listening;
    ASSERT_TRUE(listening.Create(0));
    ASSERT_TRUE(listening.Listen());

    std::future<Received> received;
    auto connectReceiver = [&] {
        if (!received.valid())
            received = receiverFor(listening);
    };
    PaintRecorder window;
    window.resize(100, 100);
    window.show();
    window.onPaint = connectReceiver;
    QTimer::singleShot(0, &window, [&] {
        window.armed = true;
        window.update();
    });
    // Bounds the test if paint never comes.
    QTimer::singleShot(20000, &window, connectReceiver);

    CSocket connection;
    ASSERT_TRUE(listening.Accept(connection));
    EXPECT_TRUE(window.paintedWhileWaiting);
    connection.Close();
    EXPECT_TRUE(received.get().connected);
}

TEST(CSocket, SendContinuesFromTheFirstByteNotTakenUntilAllAreTaken)
{
    CSocket listening;
    ASSERT_TRUE(listening.Create(0));
    ASSERT_TRUE(listening.Listen());
    auto received = receiverFor(listening);
    CSocket connection;
    ASSERT_TRUE(listening.Accept(connection));

    // Takes at most 7 bytes a call, and every third call finds no room.
    static int calls;
    calls = 0;
    const auto content = patternBytes(100000);
    int sent = 0;
    {
        SeamRestorer realSendAfterwards;
        os::systemCalls().send = [](int fd, const void* data, size_t size, int flags) -> ssize_t {
            if (++calls % 3 == 0) {
                errno = EWOULDBLOCK;
                return -1;
            }
            return os::realSystemCalls().send(fd, data, std::min<size_t>(size, 7), flags);
        };
        sent = connection.Send(content.data(), int(content.size()), 0);
    }
    EXPECT_EQ(sent, int(content.size()));
    connection.Close();

    const Received result = received.get();
    EXPECT_TRUE(result.closedBySender);
    EXPECT_EQ(result.bytes, content);
}

// A program may take signals with handlers installed without SA_RESTART: a
// timer's, again and again while Send waits on a full connection. The wait is
// taken up again each time, and every byte arrives.
TEST(CSocket, ASignalThatInterruptsTheWaitOfABlockedSendIsNotAFailure)
{
    CSocket listening;
    ASSERT_TRUE(listening.Create(0));
    ASSERT_TRUE(listening.Listen());
    ReceiverBehaviour slow;
    slow.port = std::uint16_t(localPort(listening.m_hSocket));
    slow.receiveBuffer = 4096;
    slow.readSize = 4096;
    auto received = receiveInBackground(slow);
    CSocket connection;
    ASSERT_TRUE(listening.Accept(connection));

    const auto content = patternBytes(8 << 20, 9);
    SendCounter sends;
    int sent = 0;
    int interruptions = 0;
    {
        InterruptingTimer timer;
        sent = connection.Send(content.data(), int(content.size()), 0);
        interruptions = timer.signalsTaken();
    }
    EXPECT_EQ(sent, int(content.size())) << "error " << GetLastError();
    connection.Close();

    const Received result = received.get();
    EXPECT_GT(sends.waits(), 0) << "the connection was never full";
    EXPECT_GT(interruptions, 0) << "no signal came while the content went out";
    EXPECT_TRUE(result.closedBySender);
    EXPECT_TRUE(result.bytes == content);
}

TEST(CSocket, SendFailureReportsTheSystemsCode)
{
    CSocket listening;
    ASSERT_TRUE(listening.Create(0));
    ASSERT_TRUE(listening.Listen());
    auto received = receiverFor(listening);
    CSocket connection;
    ASSERT_TRUE(listening.Accept(connection));

    int sent = 0;
    DWORD error = 0;
    {
        SeamRestorer realSendAfterwards;
        os::systemCalls().send = [](int, const void*, size_t, int) -> ssize_t {
            errno = ECONNRESET;
            return -1;
        };
        const char byte = 'x';
        sent = connection.Send(&byte, 1, 0);
        error = GetLastError();
    }
    EXPECT_EQ(sent, SOCKET_ERROR);
    EXPECT_EQ(error, DWORD(ECONNRESET));
    connection.Close();
    EXPECT_EQ(received.get().count, 0u);
}
