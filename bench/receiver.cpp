// bench-receiver: the fast receiver every throughput row is measured with. It
// connects to a sender (on loopback unless --host names another IPv4 address),
// reads to the end of the stream with a large buffer, keeps nothing, and
// reports how many bytes came and how long they took.
//
//   bench-receiver [--file-stream] [--host ADDRESS] [PORT]
//
// Prints one line: "BYTES SECONDS_FROM_CONNECT SECONDS_FROM_FIRST_BYTE ANNOUNCED".
// With --file-stream the first 4 bytes are read as a length header and ANNOUNCED
// is that length (otherwise -1). Exits 1 when it cannot connect within 60 s or
// the connection breaks.
#include "bench/sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* Program = "bench-receiver";

[[noreturn]] void fail(const char* what)
{
    bench::fail(Program, what);
}

// One receive; MSG_TRUNC makes the kernel drop TCP data without copying it out,
// so the receiver costs as little as a receiver can. os/ receives only into a
// buffer (os::receiveSome), so this call is the benchmark's own.
ssize_t receive(int fd, void* buffer, std::size_t size, int flags)
{
    for (;;) {
        ssize_t got = ::recv(fd, buffer, size, flags);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

int main(int argc, char** argv)
{
    bool fileStream = false;
    int discardFlags = MSG_TRUNC;
    os::IPv4Address sender{os::Loopback, filestream::ListeningPort};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--file-stream") == 0)
            fileStream = true;
        else if (std::strcmp(argv[i], "--host") == 0 && i + 1 < argc) {
            in_addr host{};
            if (::inet_pton(AF_INET, argv[++i], &host) != 1) {
                std::fprintf(stderr, "bench-receiver: not an IPv4 address: %s\n", argv[i]);
                return 2;
            }
            sender.host = ntohl(host.s_addr);
        } else if (std::strcmp(argv[i], "--copy") == 0)
            discardFlags = 0;
        else
            sender.port = std::uint16_t(std::atoi(argv[i]));
    }

    os::Fd connection = bench::connectWithin(Program, sender, std::chrono::seconds(60));
    const int fd = connection.get();
    const auto connected = Clock::now();

    std::vector<unsigned char> buffer(4 << 20);
    unsigned long long total = 0;
    long long announced = -1;
    Clock::time_point firstByte{};

    if (fileStream) {
        unsigned char header[filestream::HeaderWidth];
        std::size_t got = 0;
        while (got < sizeof header) {
            ssize_t n = receive(fd, header + got, sizeof header - got, 0);
            if (n < 0)
                fail("recv");
            if (n == 0)
                break;
            if (total == 0)
                firstByte = Clock::now();
            got += std::size_t(n);
            total += std::size_t(n);
        }
        if (got == sizeof header)
            announced = filestream::decodeLength(header);
    }
    for (;;) {
        ssize_t n = receive(fd, buffer.data(), buffer.size(), discardFlags);
        if (n < 0)
            fail("recv");
        if (n == 0)
            break;
        if (total == 0)
            firstByte = Clock::now();
        total += std::size_t(n);
    }
    const auto ended = Clock::now();
    connection.reset();
    if (total == 0)
        firstByte = ended;
    std::printf("%llu %.6f %.6f %lld\n", total, secondsBetween(connected, ended), secondsBetween(firstByte, ended),
                announced);
    return 0;
}
