// The benchmark's own sockets, set up through os/ as the editions' layers set
// up theirs: a sender listens on the port as the editions do (every IPv4
// address, address reuse, backlog 5), takes one receiver and sends whole
// buffers with blocking sends; the receiver connects as soon as something
// listens.
#pragma once

#include "filestream/filestream.h"
#include "os/fd.h"
#include "os/net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

namespace bench {

[[noreturn]] inline void fail(const char* program, const char* what)
{
    std::fprintf(stderr, "%s: %s: %s\n", program, what, std::strerror(errno));
    std::exit(1);
}

// Listens, accepts the first receiver, stops listening; returns the connection.
inline int acceptOne(const char* program, std::uint16_t port = filestream::ListeningPort)
{
    os::Fd listener(os::openSocket());
    if (!listener || os::bindIPv4(listener.get(), port) < 0 || os::listenOn(listener.get(), 5) < 0)
        fail(program, "listen");
    int connection = os::acceptConnection(listener.get());
    if (connection < 0)
        fail(program, "accept");
    return connection;
}

// Sends all of data, continuing partial sends; false when a send fails.
inline bool sendAll(int fd, const void* data, std::size_t size)
{
    auto bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        ssize_t sent = os::sendNoSignal(fd, bytes, size);
        if (sent < 0)
            return false;
        bytes += sent;
        size -= std::size_t(sent);
    }
    return true;
}

// Connects to host's port, retrying while nothing listens yet (a sender is
// started just before its receiver), for at most within. os/ connects nowhere
// (the editions only listen), so the connect is the benchmark's own.
inline int connectWithin(const char* program, in_addr host, std::uint16_t port, std::chrono::seconds within)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr = host;
    address.sin_port = htons(port);
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        os::Fd fd(os::openSocket());
        if (!fd)
            fail(program, "socket");
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return fd.release();
        if (errno != ECONNREFUSED || std::chrono::steady_clock::now() > deadline)
            fail(program, "connect");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace bench
