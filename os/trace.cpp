#include "os/trace.h"

#include "os/fd.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

namespace {

// How a block reaches what descriptor 2 is now.
enum class Route {
    Plain,    // a regular file: a write never waits there, and reopening it would write from offset 0
    Reopened, // a FIFO, pipe or terminal, opened again on a non-blocking description of our own
    Socket,   // a socket: send can be told not to wait
    Polled,   // a FIFO, pipe or terminal that could not be reopened: written only when there is room
};

struct Channel {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    mode_t type = 0;
    Route route = Route::Plain;
    Fd reopened;
};

// The channel is chosen again only when descriptor 2 has been pointed at
// something else (a test capturing it, a program that redirects it), so the
// reopen happens once for each thing standard error is.
Channel& channelFor(const struct stat& status)
{
    static Channel channel;
    const mode_t type = status.st_mode & S_IFMT;
    if (channel.known && channel.device == status.st_dev && channel.inode == status.st_ino && channel.type == type)
        return channel;
    channel.known = true;
    channel.device = status.st_dev;
    channel.inode = status.st_ino;
    channel.type = type;
    channel.reopened.reset();
    if (S_ISSOCK(status.st_mode)) {
        channel.route = Route::Socket;
    } else if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) {
        channel.reopened.reset(::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        channel.route = channel.reopened ? Route::Reopened : Route::Polled;
    } else {
        channel.route = Route::Plain;
    }
    return channel;
}

bool roomToWrite(int fd)
{
    pollfd entry{fd, POLLOUT, 0};
    int ready;
    do
        ready = ::poll(&entry, 1, 0);
    while (ready < 0 && errno == EINTR);
    return ready == 1 && (entry.revents & POLLOUT) && !(entry.revents & (POLLERR | POLLHUP | POLLNVAL));
}

// One attempt; a signal that cuts it short before anything was written is the
// only thing worth another.
template <typename Write>
void once(Write write)
{
    while (write() < 0 && errno == EINTR) {
    }
}

} // namespace

std::size_t traceBlockLength(const char* text, std::size_t size)
{
    if (size <= TraceBlockLimit)
        return size;
    auto byte = [text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    auto continues = [&](std::size_t at) { return (byte(at) & 0xC0) == 0x80; };
    // The character the last byte that fits belongs to starts at most three
    // bytes before it.
    std::size_t start = TraceBlockLimit - 1;
    for (int back = 0; back < 3 && start > 0 && continues(start); ++back)
        --start;
    if (continues(start))
        return TraceBlockLimit; // not UTF-8 here: no character to keep whole
    const unsigned char lead = byte(start);
    const std::size_t width = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return start + width > TraceBlockLimit ? start : TraceBlockLimit;
}

void writeTrace(const char* text, std::size_t size)
{
    const int savedErrno = errno;
    const std::size_t length = traceBlockLength(text, size);
    struct stat status{};
    if (length == 0 || ::fstat(STDERR_FILENO, &status) != 0) {
        errno = savedErrno;
        return;
    }
    Channel& channel = channelFor(status);
    switch (channel.route) {
    case Route::Plain: once([&] { return ::write(STDERR_FILENO, text, length); }); break;
    case Route::Reopened: once([&] { return ::write(channel.reopened.get(), text, length); }); break;
    case Route::Socket: once([&] { return ::send(STDERR_FILENO, text, length, MSG_DONTWAIT | MSG_NOSIGNAL); }); break;
    case Route::Polled:
        if (roomToWrite(STDERR_FILENO))
            once([&] { return ::write(STDERR_FILENO, text, length); });
        break;
    }
    errno = savedErrno;
}

void writeTraceLine(std::string_view who, std::string_view text)
{
    char block[TraceBlockLimit];
    const int formatted =
        std::snprintf(block, sizeof block, "%.*s: %.*s\n", int(who.size()), who.data(), int(text.size()), text.data());
    if (formatted < 0)
        return;
    std::size_t size = std::size_t(formatted);
    if (size >= sizeof block) {
        // Keep whole characters only, and the line end.
        size = sizeof block - 2;
        while (size > 0 && (static_cast<unsigned char>(block[size]) & 0xC0) == 0x80)
            --size;
        block[size++] = '\n';
    }
    writeTrace(block, size);
}

} // namespace os
