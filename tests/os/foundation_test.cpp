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

// Checks the length header against a table, then tries the os socket calls on real connections.
// The socket tests share a fixture that binds and listens on one fixed port before each test;
// those that need a connection bring up a peer and accept it from that listener. As the port is
// fixed, one test's listener must be closed before the next can bind.
TEST(FileStream, HeaderIsBigEndianUnsigned)
{
    struct Case {
        std::uint32_t length;
        // Most significant byte first: 70000 is 0x00011170, so 00 01 11 70.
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
    EXPECT_FALSE(filestream::fitsInHeader(0x100000000ull));
}

class Listener : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test's body, so the tests can rely on
    // m_listen.
    void SetUp() override
    {
        os::prepareProcess();
        os::Result<os::Fd> socket = os::openSocket();
        ASSERT_TRUE(socket);
        m_listen = std::move(*socket);
        const os::Result<void> bound = os::bindIPv4(m_listen.get(), filestream::ListeningPort);
        ASSERT_TRUE(bound) << bound.error().code;
        ASSERT_TRUE(os::listenOn(m_listen.get(), 5));
    }
    os::Fd m_listen;
};

TEST_F(Listener, PortCanBeListenedOnAgainRightAfterAConnectionClosed)
{
    auto received = receiveInBackground();
    os::Result<os::Fd> accepted = os::acceptConnection(m_listen.get());
    ASSERT_TRUE(accepted);
    os::Fd connection = std::move(*accepted);
    const char byte = 'x';
    const os::Result<std::size_t> sent = os::sendNoSignal(connection.get(), &byte, 1);
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, 1u);
    // The sender closes first, so its side of the connection lingers in TIME_WAIT.
    connection.reset();
    m_listen.reset();
    EXPECT_EQ(received.get().count, 1u);

    os::Fd again = os::openSocket().value_or(os::Fd());
    const os::Result<void> bound = os::bindIPv4(again.get(), filestream::ListeningPort);
    EXPECT_TRUE(bound) << bound.error().code;
    EXPECT_EQ(localPort(again.get()), filestream::ListeningPort);
}

TEST_F(Listener, SecondListenerOnTheSamePortIsRefused)
{
    os::Fd second = os::openSocket().value_or(os::Fd());
    // The first socket is already listening, and on Linux SO_REUSEADDR gets a bind past TIME_WAIT,
    // not past a listener.
    const os::Result<void> bound = os::bindIPv4(second.get(), filestream::ListeningPort);
    ASSERT_FALSE(bound);
    EXPECT_EQ(bound.error(), (os::Error{"bind", EADDRINUSE}));
}

TEST_F(Listener, SendToAGoneReceiverFailsWithoutSignal)
{
    ReceiverBehaviour behaviour;
    behaviour.closeAfter = 0;
    behaviour.reset = true;
    auto received = receiveInBackground(behaviour);
    os::Result<os::Fd> accepted = os::acceptConnection(m_listen.get());
    ASSERT_TRUE(accepted);
    const os::Fd connection = std::move(*accepted);
    received.get();
    std::vector<char> block(1 << 16, 'z');
    os::Result<std::size_t> sent = std::size_t(0);
    // Early sends may succeed, as they only fill the kernel's buffer; up to 100 blocks of 64 KiB
    // are tried until one fails.
    for (int i = 0; i < 100 && sent; ++i)
        sent = os::sendNoSignal(connection.get(), block.data(), block.size());
    ASSERT_FALSE(sent);
    EXPECT_STREQ(sent.error().call, "send");
    // Timing decides which error comes; EPIPE would normally bring SIGPIPE, which by default ends
    // the test run.
    EXPECT_TRUE(sent.error().code == EPIPE || sent.error().code == ECONNRESET) << sent.error().code;
    EXPECT_EQ(os::peerHasGone(connection.get()).value_or(false), true);
}

TEST_F(Listener, PeerStillThereIsNotGone)
{
    // The kernel completes the connection into the listen queue, so one thread can connect first
    // and accept afterwards.
    int client = connectTo(filestream::ListeningPort);
    ASSERT_GE(client, 0);
    os::Result<os::Fd> accepted = os::acceptConnection(m_listen.get());
    ASSERT_TRUE(accepted);
    const os::Fd connection = std::move(*accepted);
    // The fallback is the opposite of the expected answer, so a failed call can't pass for a right
    // one.
    EXPECT_EQ(os::peerHasGone(connection.get()).value_or(true), false);
    ::shutdown(client, SHUT_WR);
    // The end of the client's stream arrives asynchronously, so it is waited for before asking
    // again; the mask ignores other events reported with it.
    EXPECT_EQ(os::waitUntil(connection.get(), POLLRDHUP).value_or(0) & POLLRDHUP, POLLRDHUP);
    EXPECT_EQ(os::peerHasGone(connection.get()).value_or(false), true);
    ::close(client);
}
