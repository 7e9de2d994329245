// The benchmark's own sockets, set up through os/ as the editions' layers and
// the receiver set up theirs: a sender listens on the port as the editions do
// (every IPv4 address, address reuse, backlog 5), takes one receiver and sends
// whole buffers with blocking sends; the receiver connects as soon as
// something listens. A failure ends the program, naming the call that failed.
#pragma once

#include "filestream/filestream.h"
#include "os/error.h"
#include "os/fd.h"
#include "os/net.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace bench {

[[noreturn]] inline void fail(const char* program, const char* what, int error)
{
    std::fprintf(stderr, "%s: %s: %s\n", program, what, std::strerror(error));
    std::exit(1);
}

[[noreturn]] inline void fail(const char* program, const char* what)
{
    fail(program, what, errno);
}

[[noreturn]] inline void fail(const char* program, os::Error error)
{
    fail(program, error.call, error.code);
}

// A Result's value, or the end of the program with its Error.
template <class T>
T orFail(const char* program, os::Result<T> result)
{
    if (!result)
        fail(program, result.error());
    return std::move(result).value();
}

inline void orFail(const char* program, os::Result<void> result)
{
    if (!result)
        fail(program, result.error());
}

// Listens, accepts the first receiver, stops listening; returns the connection.
inline os::Fd acceptOne(const char* program, std::uint16_t port = filestream::ListeningPort)
{
    os::Fd listener = orFail(program, os::openSocket());
    orFail(program, os::bindIPv4(listener.get(), port));
    orFail(program, os::listenOn(listener.get(), 5));
    return orFail(program, os::acceptConnection(listener.get()));
}

// Sends all of data, continuing partial sends; the Error of the send that failed.
inline os::Result<void> sendAll(int fd, const void* data, std::size_t size)
{
    auto bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        auto sent = os::sendNoSignal(fd, bytes, size);
        if (!sent)
            return sent.error();
        bytes += *sent;
        size -= *sent;
    }
    return {};
}

// Connects fd to address, waiting for the connect a signal left under way.
inline os::Result<void> connectTo(int fd, os::IPv4Address address)
{
    auto connecting = os::startConnecting(fd, address);
    if (!connecting)
        return connecting.error();
    if (*connecting == os::Connecting::Connected)
        return {};
    if (auto ready = os::waitUntil(fd, POLLOUT); !ready)
        return ready.error();
    return os::connectionOutcome(fd);
}

// Connects to address, retrying while nothing listens yet (a sender is started
// just before its receiver), for at most within.
inline os::Fd connectWithin(const char* program, os::IPv4Address address, std::chrono::seconds within)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        os::Fd fd = orFail(program, os::openSocket());
        auto connected = connectTo(fd.get(), address);
        if (connected)
            return fd;
        if (connected.error().code != ECONNREFUSED || std::chrono::steady_clock::now() > deadline)
            fail(program, connected.error());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace bench
