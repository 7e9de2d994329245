#include "receiver.h"

#include "filestream/filestream.h"
#include "os/net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

std::optional<std::uint32_t> Received::announced() const
{
    if (bytes.size() < filestream::HeaderWidth)
        return std::nullopt;
    return filestream::decodeLength(bytes.data());
}

std::vector<std::uint8_t> Received::data() const
{
    if (bytes.size() <= filestream::HeaderWidth)
        return {};
    return {bytes.begin() + filestream::HeaderWidth, bytes.end()};
}

static int tryConnect(std::uint16_t port, int receiveBuffer)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
}

int connectTo(std::uint16_t port, std::chrono::milliseconds within, int receiveBuffer)
{
    auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        int fd = tryConnect(port, receiveBuffer);
        if (fd >= 0 || std::chrono::steady_clock::now() >= deadline)
            return fd;
        std::this_thread::sleep_for(10ms);
    }
}

bool listeningOn(std::uint16_t port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const unsigned localPort = std::stoul(local.substr(local.find(':') + 1), nullptr, 16);
        if (localPort == port && state == "0A") // TCP_LISTEN
            return true;
    }
    return false;
}

long peekAvailable(int fd)
{
    char byte;
    const ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? -1 : 0;
    if (got == 0)
        return 0;
    int waiting = 0;
    ::ioctl(fd, FIONREAD, &waiting);
    return waiting;
}

bool canConnect(std::uint16_t port)
{
    int fd = tryConnect(port, 0);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// The one loop that reads a connection, as the behaviour asks.
static void readInto(int fd, const ReceiverBehaviour& behaviour, Received& result)
{
    std::vector<std::uint8_t> buffer(behaviour.readSize);
    for (;;) {
        std::size_t want = buffer.size();
        if (behaviour.closeAfter) {
            if (result.count >= *behaviour.closeAfter)
                return;
            want = std::min<std::size_t>(want, *behaviour.closeAfter - result.count);
        }
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, int(behaviour.readWithin.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            result.timedOut = true;
            return;
        }
        const ssize_t n = ::recv(fd, buffer.data(), want, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.error = errno;
            return;
        }
        if (n == 0) {
            result.closedBySender = true;
            return;
        }
        std::size_t keep = std::size_t(n);
        if (behaviour.discard) // the header only
            keep = std::min(keep, filestream::HeaderWidth - std::min(filestream::HeaderWidth, result.bytes.size()));
        result.bytes.insert(result.bytes.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(keep));
        result.count += std::size_t(n);
        if (behaviour.readPause.count())
            std::this_thread::sleep_for(behaviour.readPause);
    }
}

Received readToEnd(int fd, std::chrono::milliseconds readWithin, Keep keep)
{
    ReceiverBehaviour behaviour;
    behaviour.readWithin = readWithin;
    behaviour.discard = keep == Keep::Header;
    Received result;
    result.connected = true;
    readInto(fd, behaviour, result);
    return result;
}

Received receive(const ReceiverBehaviour& behaviour)
{
    Received result;
    int fd = connectTo(behaviour.port, behaviour.connectWithin, behaviour.receiveBuffer);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    result.connected = true;
    if (behaviour.whenConnected)
        behaviour.whenConnected(fd);
    if (!behaviour.sendFirst.empty())
        ::send(fd, behaviour.sendFirst.data(), behaviour.sendFirst.size(), MSG_NOSIGNAL);
    readInto(fd, behaviour, result);
    if (behaviour.reset) {
        linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    ::close(fd);
    return result;
}

std::future<Received> receiveInBackground(const ReceiverBehaviour& behaviour)
{
    return std::async(std::launch::async, [behaviour] { return receive(behaviour); });
}

os::Fd holdPort(std::uint16_t port)
{
    os::Result<os::Fd> socket = os::openSocket();
    if (!socket || !os::bindIPv4(socket->get(), port) || !os::listenOn(socket->get(), 1))
        return {};
    return std::move(*socket);
}

int localPort(int fd)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) < 0)
        return -1;
    return ntohs(address.sin_port);
}

} // namespace testsupport
