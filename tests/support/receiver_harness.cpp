/*
 * Starts the receiver as a child process and plays the other end of its connection from a thread,
 * while polling helpers watch the receiver's folder. A setup passes through childSetup() into the
 * child, rewritten first by inSmallFileSystem() if a shell is to start the receiver. Sender binds
 * in its constructor, serves one connection on its thread and reports progress through atomic
 * flags that the test's thread polls. Its destructor must close the wake pipe before joining, or
 * the join could last until the thread's own 15-second deadline.
 */
#include "receiver_harness.h"

#include "os/net.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <sys/socket.h>

namespace receivertest {

std::string receiverPath()
{
    return FILESTREAM_RECEIVE_PATH;
}

std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Tests the condition before the clock, so even a limit of zero gets one check, and a condition
// that came true during the last sleep still counts.
static bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

bool waitUntilNotEmpty(const std::filesystem::path& folder, std::chrono::milliseconds limit)
{
    return waitUntil([&] { return !namesIn(folder).empty(); }, limit);
}

bool waitUntilHolds(const std::filesystem::path& folder, std::uint64_t bytes, std::chrono::milliseconds limit)
{
    return waitUntil(
        [&] {
            // A file that vanishes during the scan gives an error code from these calls, and the
            // size then reported matches no real count. The match is exact, so ask for a size at
            // which the file stays.
            std::error_code ignored;
            for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
                if (entry.is_regular_file(ignored) && entry.file_size(ignored) == bytes)
                    return true;
            return false;
        },
        limit);
}

bool canMountSmallFileSystems()
{
    return ::geteuid() == 0 && ::access("/usr/bin/unshare", X_OK) == 0;
}

ReceiverProcess::Setup inSmallFileSystem(ReceiverProcess::Setup setup, const std::string& size,
                                         const std::string& afterwards)
{
    // The mount covers the folder, but the shell still stands in the directory underneath; the cd
    // through the full path moves it onto the tmpfs.
    std::string script = "mount -t tmpfs -o size=" + size + " none . || exit " + std::to_string(CannotMount) +
                         "; cd \"$(pwd -P)\" || exit " + std::to_string(CannotMount) + "; ";
    // sh -c takes the word after the script as $0 and the rest as $@, so the receiver's arguments
    // need no quoting. exec gives the receiver the shell's process id; with 'afterwards' the shell
    // has to stay, and pid() is then the shell's.
    script += afterwards.empty() ? "exec \"$0\" \"$@\"" : "\"$0\" \"$@\"; code=$?; " + afterwards + "; exit $code";
    std::vector<std::string> arguments = {"-m", "sh", "-c", script,
                                          setup.program.empty() ? receiverPath() : setup.program};
    arguments.insert(arguments.end(), setup.arguments.begin(), setup.arguments.end());
    setup.arguments = std::move(arguments);
    setup.program = "/usr/bin/unshare";
    return setup;
}

static testsupport::ChildProcess::Setup childSetup(ReceiverProcess::Setup setup)
{
    std::vector<std::string> argv = {setup.program.empty() ? receiverPath() : setup.program};
    argv.insert(argv.end(), setup.arguments.begin(), setup.arguments.end());
    return {.argv = argv,
            .environment = std::move(setup.environment),
            .folder = setup.folder,
            .terminal = setup.terminal,
            .inChild = setup.inChild};
}

ReceiverProcess::ReceiverProcess(Setup setup) : m_child(childSetup(std::move(setup))) {}

Outcome ReceiverProcess::finish(std::chrono::milliseconds limit)
{
    return m_child.finish(limit);
}

Outcome runReceiver(ReceiverProcess::Setup setup, std::chrono::milliseconds limit)
{
    ReceiverProcess process(std::move(setup));
    return process.finish(limit);
}

Sender::Sender(Script script, bool listenNow) : m_script(std::move(script))
{
    os::Result<os::Fd> listener = os::openSocket();
    os::Result<os::Pipe> wake = os::openPipe();
    if (!listener || !wake || !os::bindIPv4(listener->get(), 0, "127.0.0.1"))
        throw std::runtime_error("cannot set up a sender");
    const os::Result<std::uint16_t> port = os::localPort(listener->get());
    if (!port)
        throw std::runtime_error("cannot set up a sender");
    m_listener = std::move(*listener);
    m_wake = std::move(*wake);
    m_port = *port;
    if (listenNow)
        listen();
}

Sender::~Sender()
{
    m_wake.write.reset(); // ends a silent sender's wait
    if (m_thread.joinable())
        m_thread.join();
}

void Sender::listen()
{
    if (!os::listenOn(m_listener.get(), 1))
        throw std::runtime_error("listen");
    m_thread = std::thread([this] { serve(); });
}

bool Sender::connectionSeen()
{
    // An accepted connection has left the listener's queue, so the poll below would miss it. That
    // poll's deadline is now, so it doesn't wait.
    if (m_accepted)
        return true;
    pollfd pending{m_listener.get(), POLLIN, 0};
    return os::waitForAny(&pending, 1, std::chrono::steady_clock::now()).value_or(0) > 0;
}

bool Sender::waitSent(std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!m_sent && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    return m_sent;
}

bool Sender::waitEnded(std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!m_ended && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    return m_ended;
}

void Sender::serve()
{
    // Ends early when the test is over and nobody came.
    pollfd waiting[2] = {{m_listener.get(), POLLIN, 0}, {m_wake.read.get(), POLLIN, 0}};
    // Closing the wake pipe is an event too, so a positive result alone doesn't mean a connection:
    // the listener's own revents decide.
    if (os::waitForAny(waiting, 2, std::chrono::steady_clock::now() + 15s).value_or(0) <= 0 ||
        !(waiting[0].revents & POLLIN))
        return;
    // Accepted and sent to without the table of system calls (see receiver.cpp).
    os::Fd connection(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection)
        return;
    m_accepted = true;
    bool first = true;
    for (const Bytes& piece : m_script.pieces) {
        if (!first)
            std::this_thread::sleep_for(m_script.pause);
        first = false;
        std::size_t sent = 0;
        while (sent < piece.size()) {
            // A send may take only part: if 4 of 10 bytes go, the next call starts at offset 4
            // with 6 left. MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE,
            // which by default would end the test process.
            const ssize_t n = ::send(connection.get(), piece.data() + sent, piece.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += std::size_t(n);
        }
    }
    // Set before the ending is played, so waitSent() can return while a silent sender still holds
    // the connection open.
    m_sent = true;
    if (m_script.ending == Ending::StaySilent) {
        pollfd released{m_wake.read.get(), POLLIN, 0};
        (void)os::waitForAny(&released, 1, std::chrono::steady_clock::now() + 15s);
    } else if (m_script.ending == Ending::Reset) {
        (void)os::resetOnClose(connection.get());
    }
    connection.reset();
    m_ended = true;
}

} // namespace receivertest
