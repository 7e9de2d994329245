// receive-file: connects to a sender, reads one file stream and stores its data.
//
//   receive-file [HOST [PORT]] OUTPUT
//
// Exits 0 only when the whole announced length arrived before the sender closed.
#include "filestream/filestream.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Fetches one length-prefixed stream: main connects, reads a fixed-width header, decodes the
// length from it, copies that many bytes to the output and then checks that the sender closes. The
// helpers report errors through fail, which ends the process with status 1, so their callers
// handle only success; a usage error exits with 2. The output is opened after the full header has
// arrived, so a failed connection or a short header leaves an existing file untouched.
[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "receive-file: %s\n", message.c_str());
    std::exit(1);
}

// Tries the resolved addresses in order, IPv4 or IPv6, and returns the first that connects; the
// caller owns the descriptor. If none does, the error of the last attempt is reported.
int connectTo(const char* host, const char* port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int status = ::getaddrinfo(host, port, &hints, &found); status != 0)
        fail(std::string("cannot resolve ") + host + ": " + ::gai_strerror(status));
    int lastError = 0;
    for (addrinfo* candidate = found; candidate; candidate = candidate->ai_next) {
        int fd = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        if (::connect(fd, candidate->ai_addr, candidate->ai_addrlen) == 0) {
            ::freeaddrinfo(found);
            return fd;
        }
        // Saved at once, because close and freeaddrinfo may change errno.
        lastError = errno;
        ::close(fd);
    }
    ::freeaddrinfo(found);
    fail(std::string("cannot connect to ") + host + " port " + port + ": " + std::strerror(lastError));
}

// Reads up to size bytes; returns how many arrived before the sender closed.
std::size_t readSome(int fd, unsigned char* data, std::size_t size)
{
    std::size_t got = 0;
    // One recv may return less than asked: for 8 bytes it may give 3, then 5. Looping means that a
    // result below size can only mean the sender closed.
    while (got < size) {
        ssize_t n = ::recv(fd, data + got, size - got, 0);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(std::string("connection broken after ") + std::to_string(got) +
                 " bytes of this part: " + std::strerror(errno));
        }
        got += std::size_t(n);
    }
    return got;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: receive-file [HOST [PORT]] OUTPUT\n");
        return 2;
    }
    const char* host = argc >= 3 ? argv[1] : "127.0.0.1";
    // Must stay a named variable, since port may point into it.
    std::string defaultPort = std::to_string(filestream::ListeningPort);
    const char* port = argc == 4 ? argv[2] : defaultPort.c_str();
    const char* output = argv[argc - 1];

    int fd = connectTo(host, port);

    unsigned char header[filestream::HeaderWidth];
    std::size_t got = readSome(fd, header, sizeof header);
    if (got < sizeof header)
        fail("short stream: the sender closed after " + std::to_string(got) + " of " +
             std::to_string(sizeof header) + " header bytes");
    std::uint64_t length = filestream::decodeLength(header);

    std::FILE* out = std::fopen(output, "wb");
    if (!out)
        fail(std::string("cannot create ") + output + ": " + std::strerror(errno));

    std::vector<unsigned char> buffer(1 << 20);
    std::uint64_t received = 0;
    while (received < length) {
        // Never asks beyond the announced length, so surplus bytes stay unread for the check at
        // the end. With a length of 2621440 the reads are 1048576, 1048576 and 524288; with 0 the
        // loop is skipped and the file is empty.
        std::size_t want = std::size_t(std::min<std::uint64_t>(buffer.size(), length - received));
        std::size_t n = readSome(fd, buffer.data(), want);
        if (n && std::fwrite(buffer.data(), 1, n, out) != n)
            fail(std::string("cannot write ") + output + ": " + std::strerror(errno));
        received += n;
        if (n < want)
            break;
    }
    // Buffered data may reach the disk only here, so a full disk can show up first in this result.
    if (std::fclose(out) != 0)
        fail(std::string("cannot write ") + output + ": " + std::strerror(errno));

    if (received < length)
        fail("short stream: " + std::to_string(received) + " of " + std::to_string(length) +
             " announced bytes arrived");
    // Waits for one more byte or the close; only the close, a count of 0, proves that the stream
    // ended where announced.
    unsigned char extra;
    if (readSome(fd, &extra, 1) != 0)
        fail("long stream: the sender sent more than the " + std::to_string(length) +
             " bytes it announced");
    ::close(fd);
    std::printf("received %llu bytes into %s\n", static_cast<unsigned long long>(length), output);
    return 0;
}
