/*
 * Runs the receiver as a child process and plays the sender it connects to, so that a test can see
 * a whole transfer from outside. A ReceiverProcess forks and execs the program with its output on
 * pipes or a pseudo-terminal; finish() then drains both streams, reaps the child and tells what it
 * wrote and how it ended. A Sender binds a loopback port when constructed, and from listen() on
 * its thread takes one connection, sends the script's pieces and ends as the script says. Flags
 * tell the test how far that thread has come, and closing a wake pipe frees it from its waits.
 */
#include "receiver_harness.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace receivertest {

// The announced size goes first, high byte first: 300000 is 0x000493E0 and becomes 00 04 93 E0. It
// is not held against the data's size, which is how the tests make short and long streams.
Bytes streamBytes(std::uint32_t announced, const Bytes& data)
{
    // Sized once and filled: GCC 12 warns falsely about inserting after a 4-byte start.
    Bytes stream(4 + data.size());
    for (int i = 0; i < 4; ++i)
        stream[std::size_t(i)] = std::uint8_t(announced >> (24 - 8 * i));
    std::copy(data.begin(), data.end(), stream.begin() + 4);
    return stream;
}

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

ReceiverProcess::ReceiverProcess(Setup setup)
{
    std::vector<std::string> arguments = {setup.program.empty() ? receiverPath() : setup.program};
    arguments.insert(arguments.end(), setup.arguments.begin(), setup.arguments.end());
    // These pointers lead into the strings of 'arguments', which must stay unchanged until the
    // exec.
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    int err[2] = {-1, -1};
    int terminal = -1;
    if (setup.terminal) {
        // openpty takes no close-on-exec flag, so both ends get it afterwards.
        if (::openpty(&err[0], &terminal, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty");
        ::fcntl(err[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
        err[1] = terminal;
    } else if (::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }

    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, STDIN_FILENO);
        // The test's own signal state must not leak into the receiver.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // An ignored signal stays ignored across an exec, so the defaults are put back by hand.
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            ::signal(s, SIG_DFL);
        if (!setup.folder.empty() && ::chdir(setup.folder.c_str()) != 0)
            ::_exit(126);
        // Last before the exec, so that it can replace what was set up above, standard output for
        // one, and so that variables it sets reach the new program.
        if (setup.inChild)
            setup.inChild();
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent's copies of the write ends are closed by now; while one stayed open, reading
    // would never come to an end.
    m_out = out[0];
    m_err = err[0];
    if (m_pid < 0)
        throw std::runtime_error("fork");
}

// Kills and reaps a child that finish() has not dealt with, as when a failed ASSERT leaves the
// test early.
ReceiverProcess::~ReceiverProcess()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0)
        ::close(m_out);
    if (m_err >= 0)
        ::close(m_err);
}

// Reads both streams in turn, since a child blocked on one full pipe would never end. One deadline
// covers the reading and the wait for the exit; a child still running then is killed and 'ended'
// stays false. Call it once, as it gives up the process id.
Outcome ReceiverProcess::finish(std::chrono::milliseconds limit)
{
    Outcome outcome;
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    int fds[2] = {m_out, m_err};
    while (fds[0] >= 0 || fds[1] >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            break;
        pollfd polled[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        if (::poll(polled, 2, int(left.count())) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // Anything reported is read, not just POLLIN, because a hang-up may come alone. After
            // an interrupted poll, revents is still the 0 set above.
            if (fds[i] < 0 || !polled[i].revents)
                continue;
            char buffer[65536];
            ssize_t n = ::read(fds[i], buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, std::size_t(n));
            } else if (n == 0 || errno != EINTR) {
                // A pseudo-terminal reports its closing as EIO.
                ::close(fds[i]);
                fds[i] = -1;
            }
        }
    }
    m_out = fds[0];
    m_err = fds[1];
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            outcome.ended = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    m_pid = -1;
    if (outcome.ended) {
        if (WIFEXITED(status))
            outcome.exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            outcome.signal = WTERMSIG(status);
    }
    return outcome;
}

Outcome runReceiver(ReceiverProcess::Setup setup, std::chrono::milliseconds limit)
{
    ReceiverProcess process(std::move(setup));
    return process.finish(limit);
}

// Port 0 lets the system choose a free port, which getsockname then reads. Until listen(), the
// port is taken but refuses connections.
Sender::Sender(Script script, bool listenNow) : m_script(std::move(script))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot set up a sender");
    m_port = ntohs(address.sin_port);
    if (listenNow)
        listen();
}

Sender::~Sender()
{
    ::close(m_wake[1]); // ends a silent sender's wait
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_wake[0]);
    ::close(m_listener);
}

void Sender::listen()
{
    if (::listen(m_listener, 1) != 0)
        throw std::runtime_error("listen");
    m_thread = std::thread([this] { serve(); });
}

// A connection still queued counts too: the thread may not have accepted it yet.
bool Sender::connectionSeen()
{
    if (m_accepted)
        return true;
    pollfd pending{m_listener, POLLIN, 0};
    return ::poll(&pending, 1, 0) > 0;
}

// True once the pieces were handed to the system, which does not mean that the receiver has read
// them.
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
    pollfd waiting[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    // Closing the wake pipe also ends this poll, without POLLIN on the listener.
    if (::poll(waiting, 2, 15000) <= 0 || !(waiting[0].revents & POLLIN))
        return;
    int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
        return;
    m_accepted = true;
    bool first = true;
    for (const Bytes& piece : m_script.pieces) {
        if (!first)
            std::this_thread::sleep_for(m_script.pause);
        first = false;
        std::size_t sent = 0;
        while (sent < piece.size()) {
            // MSG_NOSIGNAL turns a vanished receiver into an error here, where SIGPIPE would end
            // the test program.
            ssize_t n = ::send(connection, piece.data() + sent, piece.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += std::size_t(n);
        }
    }
    m_sent = true;
    if (m_script.ending == Ending::StaySilent) {
        pollfd released{m_wake[0], POLLIN, 0};
        ::poll(&released, 1, 15000);
    } else if (m_script.ending == Ending::Reset) {
        // Lingering for zero seconds makes close() send a reset in place of the ordinary end.
        linger abort{1, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    ::close(connection);
    m_ended = true;
}

} // namespace receivertest
