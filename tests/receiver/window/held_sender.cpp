/*
 * Plays one sender on a thread of its own while the test drives the receiver. The constructor
 * opens the port and starts the thread, which sends the header and the part, then waits for the
 * receiver's close, the release or the deadline. The two sides share only atomic flags once the
 * thread runs.
 */
#include "held_sender.h"

#include "filestream/filestream.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

bool sendAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        // A receiver that has closed must give an error here, not a SIGPIPE that ends the test
        // program.
        ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0)
            return false;
        data += sent;
        size -= std::size_t(sent);
    }
    return true;
}

} // namespace

HeldSender::HeldSender(std::uint64_t announced, std::size_t sent)
{
    m_listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listening < 0 || ::bind(m_listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listening, 1) != 0 ||
        ::getsockname(m_listening, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    // Bound to port 0, the socket got its port from the system. It is stored before the thread
    // starts; after a failed set-up it stays 0.
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this, announced, sent] { serve(announced, sent); });
}

HeldSender::~HeldSender()
{
    m_release = true;
    if (m_thread.joinable())
        m_thread.join();
    // Closed only after the join, as the thread polls and accepts on it.
    if (m_listening >= 0)
        ::close(m_listening);
}

void HeldSender::serve(std::uint64_t announced, std::size_t sent)
{
    pollfd waitForReceiver{m_listening, POLLIN, 0};
    if (::poll(&waitForReceiver, 1, 30000) != 1)
        return;
    int connection = ::accept4(m_listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
        return;
    const auto header = filestream::encodeLength(std::uint32_t(announced));
    std::vector<std::uint8_t> part(sent, 0x5a);
    // True once the system has taken every byte, which can be before the receiver reads them.
    if (sendAll(connection, header.data(), header.size()) && sendAll(connection, part.data(), part.size()))
        m_sentPart = true;

    // Held: nothing more is sent; the receiver's close ends the wait.
    const auto deadline = Clock::now() + 60s;
    while (!m_release && Clock::now() < deadline) {
        pollfd watch{connection, POLLIN | POLLRDHUP, 0};
        // Waits in 50 ms slices, so a release is noticed soon.
        if (::poll(&watch, 1, 50) == 1) {
            char byte;
            if (::recv(connection, &byte, 1, MSG_DONTWAIT) <= 0) {
                m_receiverClosed = true;
                break;
            }
        }
    }
    ::close(connection);
}
