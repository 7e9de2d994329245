// What the benchmark's own senders share: listen on the port as the editions do
// (all IPv4 addresses, address reuse, backlog 5), take one receiver, and send
// a whole buffer with plain blocking sends.
#pragma once

#include "filestream/filestream.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {

[[noreturn]] inline void fail(const char* program, const char* what)
{
    std::fprintf(stderr, "%s: %s: %s\n", program, what, std::strerror(errno));
    std::exit(1);
}

// Listens, accepts the first receiver, stops listening; returns the connection.
inline int acceptOne(const char* program, std::uint16_t port = filestream::ListeningPort)
{
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (listener < 0 || ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0 ||
        ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 || ::listen(listener, 5) < 0)
        fail(program, "listen");
    int connection;
    do
        connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    while (connection < 0 && errno == EINTR);
    if (connection < 0)
        fail(program, "accept");
    ::close(listener);
    return connection;
}

// Sends all of data, continuing partial sends; false when a send fails.
inline bool sendAll(int fd, const void* data, std::size_t size)
{
    auto bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += sent;
        size -= std::size_t(sent);
    }
    return true;
}

} // namespace bench
