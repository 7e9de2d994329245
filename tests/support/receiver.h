// An in-process receiver for tests: connects to a sender on loopback and reads
// one file stream the way a test asks it to, every wait bounded.
#pragma once

#include "os/fd.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <vector>

namespace testsupport {

using namespace std::chrono_literals;

struct ReceiverBehaviour {
    std::uint16_t port = 8686;
    // SO_RCVBUF set before connecting (0 leaves the system's default).
    int receiveBuffer = 0;
    // Stop after this many bytes (header included) and close; unset reads to the end.
    std::optional<std::size_t> closeAfter{};
    // Close with SO_LINGER 0, so that the sender sees a reset.
    bool reset = false;
    // Bytes written to the sender right after connecting.
    std::vector<std::uint8_t> sendFirst{};
    // Pause between reads, to act as a slow receiver.
    std::chrono::milliseconds readPause{0};
    std::size_t readSize = 1 << 16;
    // Bounds: how long to keep trying to connect, and how long any one read may wait.
    std::chrono::milliseconds connectWithin = 20s;
    std::chrono::milliseconds readWithin = 60s;
    // Count the bytes only, keeping the header alone (for huge streams).
    bool discard = false;
    // Runs on the receiver's thread with the connected socket, before anything
    // is sent or read: a test waits here (bounded) for a moment in the sender's
    // transfer, or acts on the file or the port while the sender is held.
    std::function<void(int fd)> whenConnected{};
};

struct Received {
    bool connected = false;
    std::vector<std::uint8_t> bytes; // everything read, header included (only the header when discarded)
    std::uint64_t count = 0;         // bytes read in all
    bool closedBySender = false;     // an orderly end of stream arrived
    int error = 0;                   // errno of a failed read (ECONNRESET, ...) or of the connect
    bool timedOut = false;

    // The length the header announced, when 4 bytes arrived.
    std::optional<std::uint32_t> announced() const;
    // The bytes after the header.
    std::vector<std::uint8_t> data() const;
    // An end of stream or a reset arrived.
    bool ended() const { return closedBySender || error != 0; }
};

template <class T>
bool isReady(const std::future<T>& future)
{
    return future.wait_for(0s) == std::future_status::ready;
}

// Connects (retrying while refused, within behaviour.connectWithin) and reads.
Received receive(const ReceiverBehaviour& behaviour = {});

// The same on a thread of its own, for senders that block the calling thread.
std::future<Received> receiveInBackground(const ReceiverBehaviour& behaviour = {});

// What to keep of a connection read to its end.
enum class Keep {
    All,
    Header, // the first 4 bytes, counting the rest (for huge streams)
};

// Reads a connected socket to its end, each wait bounded by readWithin: the one
// reader of the tests, that receive() uses too. The socket stays open.
Received readToEnd(int fd, std::chrono::milliseconds readWithin = 20s, Keep keep = Keep::All);

// True when some socket of this network namespace listens on the IPv4 port.
// Looks at the system's socket table: it never connects.
bool listeningOn(std::uint16_t port);

// Bytes waiting on a connected socket, without taking them: -1 when none has
// arrived and the connection is still open, 0 when it has ended.
long peekAvailable(int fd);

// One connection attempt to 127.0.0.1:port: true when something accepted it.
bool canConnect(std::uint16_t port = 8686);

// A socket connected to 127.0.0.1:port, or -1 (retries while refused, within 'within').
int connectTo(std::uint16_t port, std::chrono::milliseconds within = 20s, int receiveBuffer = 0);

// The local port a socket is bound to, or -1.
int localPort(int fd);

// A socket listening on port of every local address (0: a free one), as a
// program that holds the port would, for as long as it lives; invalid when
// it can't be made.
os::Fd holdPort(std::uint16_t port);

} // namespace testsupport
