/*
 * Plays the receiving peer of a transfer over loopback. receive() connects through connectTo(),
 * which repeats tryConnect() until its deadline, then runs the caller's hook, sends the caller's
 * first bytes and hands the socket to readInto(). That loop fills a Received with the bytes, their
 * count and the reason it stopped; readToEnd() runs it on a socket the caller already has. The
 * remaining functions look at ports and sockets without reading a stream.
 */
#include "receiver.h"

#include "filestream/filestream.h"
#include "os/net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>

namespace testsupport {

std::optional<std::uint32_t> Received::announced() const
{
    if (bytes.size() < filestream::HeaderWidth)
        return std::nullopt;
    return filestream::decodeLength(bytes.data());
}

std::vector<std::uint8_t> Received::data() const
{
    // A header alone means no data: with a 4-byte header, 10 bytes read give 6 here.
    if (bytes.size() <= filestream::HeaderWidth)
        return {};
    return {bytes.begin() + filestream::HeaderWidth, bytes.end()};
}

// One attempt. The peers of the toolkit set their sockets up through os/,
// but connect, accept and send to the system itself: a test that replaces
// those calls in the table (to count a sender's sends, to hold a receiver's
// connect) means the code under test, not its peer.
static os::Result<os::Fd> tryConnect(std::uint16_t port, int receiveBuffer)
{
    os::Result<os::Fd> socket = os::openSocket();
    if (!socket)
        return socket;
    // Set before connecting, because TCP settles its window scaling during the handshake.
    if (receiveBuffer > 0)
        (void)os::setReceiveBuffer(socket->get(), receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(socket->get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return os::lastError("connect");
    return socket;
}

int connectTo(std::uint16_t port, std::chrono::milliseconds within, int receiveBuffer)
{
    auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        // Each attempt gets a new socket; a failed one is closed when its result goes out of
        // scope.
        os::Result<os::Fd> connected = tryConnect(port, receiveBuffer);
        // The caller owns the descriptor from here on and must close it.
        if (connected)
            return connected->release();
        // Checked after the attempt, so that even a zero 'within' tries once.
        if (std::chrono::steady_clock::now() >= deadline) {
            // Set last, as receive() reads the failure's code from errno.
            errno = connected.error().code;
            return -1;
        }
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
        // The local column is address:port in hexadecimal: a port field of 21EE is 8686.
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
    // No data yet on an open connection gives -1; another error, such as a reset, counts as ended.
    if (got < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? -1 : 0;
    if (got == 0)
        return 0;
    // The peek asked for one byte only, so the full amount comes from FIONREAD.
    int waiting = 0;
    ::ioctl(fd, FIONREAD, &waiting);
    return waiting;
}

bool canConnect(std::uint16_t port)
{
    return bool(tryConnect(port, 0));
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
            // Never reads past the limit: with closeAfter 100,000 and 65,536 bytes already
            // counted, the next read asks for at most 34,464.
            want = std::min<std::size_t>(want, *behaviour.closeAfter - result.count);
        }
        pollfd entry{fd, POLLIN, 0};
        // The deadline starts afresh on each pass, so it bounds one wait and not the whole
        // transfer.
        const os::Result<int> ready =
            os::waitForAny(&entry, 1, std::chrono::steady_clock::now() + behaviour.readWithin);
        if (!ready || *ready == 0) {
            result.timedOut = true;
            return;
        }
        const os::Result<std::size_t> n = os::receiveSome(fd, buffer.data(), want);
        if (!n) {
            result.error = n.error().code;
            return;
        }
        if (*n == 0) {
            result.closedBySender = true;
            return;
        }
        std::size_t keep = *n;
        // Keeps only what the header still lacks: with 3 of 4 bytes held, one more is kept, and
        // after that none, while count goes on growing.
        if (behaviour.discard) // the header only
            keep = std::min(keep, filestream::HeaderWidth - std::min(filestream::HeaderWidth, result.bytes.size()));
        result.bytes.insert(result.bytes.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(keep));
        result.count += *n;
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
    const os::Fd connection(connectTo(behaviour.port, behaviour.connectWithin, behaviour.receiveBuffer));
    if (!connection) {
        result.error = errno;
        return result;
    }
    const int fd = connection.get();
    result.connected = true;
    if (behaviour.whenConnected)
        behaviour.whenConnected(fd);
    // MSG_NOSIGNAL makes a send to a closed connection fail instead of raising SIGPIPE, which
    // would end the test program.
    if (!behaviour.sendFirst.empty())
        ::send(fd, behaviour.sendFirst.data(), behaviour.sendFirst.size(), MSG_NOSIGNAL);
    readInto(fd, behaviour, result);
    // Must come before the return, where the connection's destructor closes the socket.
    if (behaviour.reset)
        (void)os::resetOnClose(fd);
    return result;
}

std::future<Received> receiveInBackground(const ReceiverBehaviour& behaviour)
{
    // The behaviour is copied into the task, so the caller's may go away first. The future's
    // destructor waits for the task to end, so it has to be kept while the sender runs.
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
    const os::Result<std::uint16_t> port = os::localPort(fd);
    return port ? int(*port) : -1;
}

} // namespace testsupport
