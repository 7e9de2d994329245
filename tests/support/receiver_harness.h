// What the receiving side's tests drive it with: the built command run as a
// child process (the toolkit's, on pipes or a pseudo-terminal), and a sender
// on loopback that plays one scripted stream. Every wait is bounded.
#pragma once

#include "child_process.h"
#include "files.h"
#include "language.h"

#include "os/fd.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace receivertest {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// The header and data of a stream announcing 'announced' bytes but carrying 'data'.
using testsupport::streamBytes;

using Outcome = testsupport::ChildOutcome;

class ReceiverProcess {
public:
    struct Setup {
        std::vector<std::string> arguments = {};
        std::filesystem::path folder = {};         // the working folder
        bool terminal = false;                     // standard error on a pseudo-terminal
        std::function<void()> inChild = {};        // runs in the child, before exec
        std::string program = {};                  // another program to start instead (it starts the receiver)
        testsupport::Environment environment = {}; // set, or removed by nullopt (languageEnvironment's, say)
    };
    explicit ReceiverProcess(Setup setup);

    pid_t pid() const { return m_child.pid(); }
    // Collects everything it writes until it ends, within 'limit' (then kills it).
    Outcome finish(std::chrono::milliseconds limit = 20s);

private:
    testsupport::ChildProcess m_child;
};

// Runs the receiver to its end.
Outcome runReceiver(ReceiverProcess::Setup setup, std::chrono::milliseconds limit = 20s);

// A sender on 127.0.0.1 at a free port: once listening, it accepts one receiver,
// sends the pieces with a pause between them, then ends as asked.
class Sender {
public:
    enum class Ending { Close, Reset, StaySilent };
    struct Script {
        std::vector<Bytes> pieces;
        std::chrono::milliseconds pause = 0ms;
        Ending ending = Ending::Close;
    };

    // Binds at once (the port refuses connections until listen()); listens now
    // unless 'listenNow' is false.
    explicit Sender(Script script, bool listenNow = true);
    ~Sender();

    std::uint16_t port() const { return m_port; }
    void listen();
    // True once every piece has been handed to the connection.
    bool waitSent(std::chrono::milliseconds limit = 10s);
    // True once the connection is closed (or reset) after the last piece.
    bool waitEnded(std::chrono::milliseconds limit = 10s);
    // True when a receiver is waiting to be accepted or was accepted.
    bool connectionSeen();

private:
    void serve();

    Script m_script;
    os::Fd m_listener;
    os::Pipe m_wake; // closed to end the sender's waits
    std::uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_accepted{false};
    std::atomic<bool> m_sent{false};
    std::atomic<bool> m_ended{false};
};

// The names in a folder, sorted, hidden ones included.
std::vector<std::string> namesIn(const std::filesystem::path& folder);

// True once 'folder' has an entry: a receiver makes its hidden file before it
// connects, so it is then waiting for its sender.
bool waitUntilNotEmpty(const std::filesystem::path& folder, std::chrono::milliseconds limit = 10s);

// True once a file in 'folder' holds 'bytes' bytes: a receiver has stored that much.
bool waitUntilHolds(const std::filesystem::path& folder, std::uint64_t bytes, std::chrono::milliseconds limit = 10s);

// The setup run instead inside a tmpfs of 'size' (mount's "1m") mounted on
// its working folder, in a mount namespace of its own: needs root and
// unshare. 'afterwards' is a shell command run there once the receiver has
// ended (its output follows the receiver's; the exit code stays the
// receiver's), for what it left, which vanishes with the namespace.
inline constexpr int CannotMount = 99; // the exit code when it could not be mounted
bool canMountSmallFileSystems();
ReceiverProcess::Setup inSmallFileSystem(ReceiverProcess::Setup setup, const std::string& size,
                                         const std::string& afterwards = "");

// The built receiver.
std::string receiverPath();

} // namespace receivertest
