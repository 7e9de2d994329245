/*
 * Helps tests drive a Qt form in this process and run other programs beside it, with waits that
 * carry a time bound. One part keeps the event loop turning until a condition holds, asks the
 * kernel whether a port is listened on, and reads or measures what a socket delivers. The other
 * starts a child with piped output: the constructor forks, wait drains both pipes and then reaps,
 * and the destructor kills a child not yet reaped. The process id, the pipe ends and the stored
 * exit code link those three steps.
 */
#include "form_support.h"

#include "receiver.h"

#include <QCoreApplication>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace formsupport {

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    auto deadline = std::chrono::steady_clock::now() + bound;
    // The condition is tested before the clock, so it is evaluated at least once even with a bound
    // of zero.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

bool listeningOn(std::uint16_t port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // The table writes ports in hexadecimal after the colon: a local field ending in ":21EE"
        // gives 8686.
        unsigned localPort = std::stoul(local.substr(local.find(':') + 1), nullptr, 16);
        if (localPort == port && state == "0A") // TCP_LISTEN
            return true;
    }
    return false;
}

// Returns -1 while the connection is open with nothing to read, 0 once it has ended or failed, and
// otherwise the number of bytes waiting. Peeking leaves those bytes for a later read.
long peekAvailable(int fd)
{
    char byte;
    ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? -1 : 0;
    if (got == 0)
        return 0;
    int waiting = 0;
    ::ioctl(fd, FIONREAD, &waiting);
    return waiting;
}

std::vector<std::uint8_t> readToEnd(int fd, std::chrono::milliseconds bound)
{
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        pollfd watched{fd, POLLIN, 0};
        // The bound applies to each wait for data, not to the whole read, so a sender that keeps
        // trickling bytes can hold this longer. A timeout returns what has arrived so far, just as
        // the end of the stream does.
        if (::poll(&watched, 1, int(bound.count())) <= 0)
            return bytes;
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return bytes;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
}

Counted countStream(std::uint16_t port, std::chrono::milliseconds readWithin)
{
    Counted counted;
    int fd = testsupport::connectTo(port);
    if (fd < 0)
        return counted;
    std::vector<std::uint8_t> buffer(1 << 20);
    for (;;) {
        pollfd watched{fd, POLLIN, 0};
        if (::poll(&watched, 1, int(readWithin.count())) <= 0)
            break;
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got <= 0) {
            // Only a read of zero is an orderly close; a reset makes read return -1, and a timeout
            // leaves the loop earlier.
            counted.closedBySender = got == 0;
            break;
        }
        // The header may arrive split: if the first read brings 3 bytes, the next supplies the
        // fourth. Later bytes are only counted, so a huge stream needs no more than the one
        // buffer.
        for (ssize_t i = 0; i < got && counted.header.size() < 4; ++i)
            counted.header.push_back(buffer[std::size_t(i)]);
        counted.count += std::uint64_t(got);
    }
    ::close(fd);
    return counted;
}

Program::Program(const std::vector<std::string>& argv, const Environment& environment)
{
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        std::string variable = *entry;
        auto equals = variable.find('=');
        variables[variable.substr(0, equals)] = variable.substr(equals + 1);
    }
    // An entry without a value removes the inherited variable, which differs from setting it to
    // empty.
    for (const auto& [name, value] : environment) {
        if (value)
            variables[name] = *value;
        else
            variables.erase(name);
    }
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : variables)
        envStrings.push_back(name + "=" + value);
    // These arrays point into envStrings and argStrings, so neither vector may change before the
    // exec.
    std::vector<char*> envp, args;
    for (auto& text : envStrings)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = argv;
    for (auto& text : argStrings)
        args.push_back(text.data());
    args.push_back(nullptr);

    // Close-on-exec drops the original pipe ends in the new program, while the copies dup2 makes
    // on 1 and 2 stay open. The parent must close its write ends too, or its reads would never
    // reach the end.
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return;
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    m_outFd = out[0];
    m_errFd = err[0];
}

Program::~Program()
{
    if (m_pid > 0 && !m_exit) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_outFd >= 0)
        ::close(m_outFd);
    if (m_errFd >= 0)
        ::close(m_errFd);
}

std::optional<int> Program::wait(std::chrono::milliseconds bound)
{
    // A child already reaped must not be waited for again, so a repeated call answers from the
    // stored code.
    if (m_exit || m_pid <= 0)
        return m_exit;
    auto deadline = std::chrono::steady_clock::now() + bound;
    char buffer[4096];
    // Output is drained before the exit is awaited, since a child blocked on a full pipe would
    // never finish.
    while (m_outFd >= 0 || m_errFd >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd watched[2] = {{m_outFd, POLLIN, 0}, {m_errFd, POLLIN, 0}};
        if (::poll(watched, 2, int(left.count())) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? m_outFd : m_errFd;
            if (fd < 0 || !(watched[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0) {
                (i == 0 ? m_out : m_err).append(buffer, std::size_t(got));
            } else {
                ::close(fd);
                // poll skips negative descriptors, so the finished pipe drops out while the other
                // is still read.
                fd = -1;
            }
        }
    }
    // Both pipes ended: the program has ended or closed them; wait for it, bounded.
    for (;;) {
        int status = 0;
        // Closed pipes don't prove that the child has exited, so it is polled without blocking to
        // keep to the deadline.
        pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_exit = WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::optional<int>(-1);
            if (!WIFEXITED(status))
                return std::nullopt;
            return m_exit;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        ::usleep(10000);
    }
}

std::optional<int> run(const std::vector<std::string>& argv, std::string* out, std::chrono::milliseconds bound)
{
    // On a timeout the output read so far is still handed over, and leaving the function kills the
    // child.
    Program program(argv);
    std::optional<int> exit = program.wait(bound);
    if (out)
        *out = program.out();
    return exit;
}

} // namespace formsupport
