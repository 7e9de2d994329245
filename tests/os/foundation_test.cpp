// The shared wire constants and the small POSIX layer both platforms stand on.
#include "filestream/filestream.h"
#include "os/fd.h"
#include "os/net.h"
#include "os/process.h"
#include "receiver.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace testsupport;

TEST(FileStream, HeaderIsBigEndianUnsigned)
{
    // Most significant byte first: 70000 is 1 * 65536 + 0x11 * 256 + 0x70, hence 00 01 11 70. The
    // values from 0x80000000 up would turn negative if a signed type crept in.
    struct Case {
        std::uint32_t length;
        std::array<std::uint8_t, filestream::HeaderWidth> header;
    } cases[] = {
        {0, {0x00, 0x00, 0x00, 0x00}},           {1, {0x00, 0x00, 0x00, 0x01}},
        {258, {0x00, 0x00, 0x01, 0x02}},         {4096, {0x00, 0x00, 0x10, 0x00}},
        {70000, {0x00, 0x01, 0x11, 0x70}},       {0x80000000u, {0x80, 0x00, 0x00, 0x00}},
        {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(filestream::encodeLength(c.length), c.header) << c.length;
        EXPECT_EQ(filestream::decodeLength(c.header.data()), c.length) << c.length;
    }
    EXPECT_TRUE(filestream::fitsInHeader(0xFFFFFFFFull));
    // One more than four bytes can hold; cut to 32 bits it would become 0 and seem to fit.
    EXPECT_FALSE(filestream::fitsInHeader(0x100000000ull));
}

// Listens on the program's real, fixed port, so these tests can't run beside each other or beside
// anything else that holds it.
class Listener : public ::testing::Test {
protected:
    void SetUp() override
    {
        os::prepareProcess();
        m_listen.reset(os::openSocket());
        ASSERT_TRUE(m_listen.valid());
        ASSERT_EQ(os::bindIPv4(m_listen.get(), filestream::ListeningPort), 0) << errno;
        // The backlog lets a client finish connecting before anyone accepts, so one thread can do
        // both in turn.
        ASSERT_EQ(::listen(m_listen.get(), 5), 0);
    }
    os::Fd m_listen;
};

TEST_F(Listener, PortCanBeListenedOnAgainRightAfterAConnectionClosed)
{
    auto received = receiveInBackground();
    os::Fd connection(os::acceptConnection(m_listen.get()));
    ASSERT_TRUE(connection.valid());
    const char byte = 'x';
    ASSERT_EQ(os::sendNoSignal(connection.get(), &byte, 1), 1);
    // The sender closes first, so its side of the connection lingers in TIME_WAIT.
    connection.reset();
    m_listen.reset();
    // Waits for the receiver to end, so that both sides are closed before the port is bound again.
    EXPECT_EQ(received.get().count, 1u);

    os::Fd again(os::openSocket());
    // Without address reuse on the socket, the lingering connection would make this bind fail with
    // EADDRINUSE.
    EXPECT_EQ(os::bindIPv4(again.get(), filestream::ListeningPort), 0) << errno;
    EXPECT_EQ(localPort(again.get()), filestream::ListeningPort);
}

// The other side of address reuse: it must not let two live listeners share the port.
TEST_F(Listener, SecondListenerOnTheSamePortIsRefused)
{
    os::Fd second(os::openSocket());
    EXPECT_EQ(os::bindIPv4(second.get(), filestream::ListeningPort), -1);
    EXPECT_EQ(errno, EADDRINUSE);
}

TEST_F(Listener, SendToAGoneReceiverFailsWithoutSignal)
{
    ReceiverBehaviour behaviour;
    behaviour.closeAfter = 0;
    behaviour.reset = true;
    auto received = receiveInBackground(behaviour);
    os::Fd connection(os::acceptConnection(m_listen.get()));
    ASSERT_TRUE(connection.valid());
    // The receiver must be gone before the first send.
    received.get();
    std::vector<char> block(1 << 16, 'z');
    ssize_t sent = 0;
    // The system may still accept a block into its buffer before the loss shows, so sending is
    // repeated until it fails, at most 100 times.
    for (int i = 0; i < 100 && sent >= 0; ++i)
        sent = os::sendNoSignal(connection.get(), block.data(), block.size());
    EXPECT_EQ(sent, -1);
    EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << errno;
    EXPECT_TRUE(os::peerHasGone(connection.get()));
}

TEST_F(Listener, PeerStillThereIsNotGone)
{
    int client = connectTo(filestream::ListeningPort);
    ASSERT_GE(client, 0);
    os::Fd connection(os::acceptConnection(m_listen.get()));
    EXPECT_FALSE(os::peerHasGone(connection.get()));
    ::shutdown(client, SHUT_WR);
    // The client's half-close takes a moment to arrive; waiting for it keeps the next check from
    // running too early. A peer that has only stopped sending already counts as gone.
    EXPECT_EQ(os::waitUntil(connection.get(), POLLRDHUP) & POLLRDHUP, POLLRDHUP);
    EXPECT_TRUE(os::peerHasGone(connection.get()));
    ::close(client);
}
