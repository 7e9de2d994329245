// What the dialog edition's fault tests share: the traces the transfer writes,
// a transfer run with a receiver let in, and a
// driver process for limits this process must not take on itself.
#pragma once

#include "expected_traces.h"
#include "receiver.h"
#include "send_counter.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace faults {

using namespace std::chrono_literals;

using expected::dataSendTrace;
using expected::lengthSendTrace;
using expected::openFailureTrace;

// True when trace is the one trace a transfer writes when its receiver broke
// the connection: the length-send or the data-send trace with -1 and EPIPE or
// ECONNRESET (which of the two depends on timing).
bool isBrokenConnectionTrace(const std::string& trace, bool duringHeader = false);

// The cause text as the transfer quotes it: cut to 254 bytes.
std::string causeText(const std::string& text);

// Runs one transfer with the name as typed and returns what it wrote to
// standard error. onceWaiting runs on this thread as soon as the transfer
// runs the event loop (once it waits for its receiver, or once a box shows).
// A transfer that still runs after TransferBound fails the test.
inline constexpr std::chrono::seconds TransferBound{120};
std::string transfer(const std::string& name, std::function<void()> onceWaiting = {});

// The port is closed, and the next transfer listens on it at once and sends
// a small file from folder whole.
void expectNextTransferWorks(const std::filesystem::path& folder);

// A file size that no loopback connection can take into its buffers before
// its receiver has read much: the sender's largest send buffer plus the
// receiver's starting receive buffer, twice over, and never below 16 MiB.
std::size_t beyondLoopbackBuffers();

// A file size larger than the sender's largest send buffer: a slow receiver
// makes the sender wait.
std::size_t beyondSendBuffer();

bool isPrefix(const std::vector<std::uint8_t>& part, const std::vector<std::uint8_t>& whole);

// Waits, at most within, until fd has something to read (or has been closed).
bool waitForBytes(int fd, std::chrono::milliseconds within);

// What the driver program printed while it ran one transfer in a process of
// its own (see driver.cpp).
struct DriverRun {
    std::string trace;              // its standard error
    std::vector<std::string> boxes; // "caption\ntext" of each box it dismissed
    bool returned = false;          // the routine returned
    bool exitedCleanly = false;     // exit status 0
    bool timedOut = false;          // killed after within
};
DriverRun runDriver(const std::vector<std::string>& options, const std::string& name,
                    std::chrono::milliseconds within = 60s);

} // namespace faults
