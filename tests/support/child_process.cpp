/*
 * Forks a child whose standard output and error come back over descriptors the parent keeps, then
 * reads both until they close or time runs out. The constructor does everything up to the exec, so
 * the child is already running when it returns. finish() drains the output first and reaps the
 * process afterwards; the destructor kills and reaps a child that was never finished. A positive
 * m_pid means a child still to be reaped, so a second finish() returns a default outcome.
 */
#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

ChildProcess::ChildProcess(Setup setup)
{
    // execvp takes writable, null-terminated pointers. They point into these strings, so this copy
    // must stay unchanged until the exec.
    std::vector<std::string> arguments = setup.argv;
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Close-on-exec drops these descriptors from the new program, while the dup2 copies on 1 and 2
    // survive.
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    int err[2] = {-1, -1};
    if (setup.terminal) {
        if (::openpty(&err[0], &err[1], nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty");
        ::fcntl(err[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(err[1], F_SETFD, FD_CLOEXEC);
    } else if (::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    } else if (setup.errorUnread) {
        // Filled up through a description that does not wait, then made to wait
        // again: the program's next write to it blocks, as on a pipe whose
        // reader has stopped reading.
        const int flags = ::fcntl(err[1], F_GETFL);
        ::fcntl(err[1], F_SETFL, flags | O_NONBLOCK);
        const std::string filler(65536, 'x');
        while (::write(err[1], filler.data(), filler.size()) > 0 || errno == EINTR) {
        }
        ::fcntl(err[1], F_SETFL, flags);
        // The read end stays open until the destructor: were it closed, the program's write would
        // fail with SIGPIPE or EPIPE instead of blocking.
        m_errorUnread = true;
    }

    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::dup2(devNull, STDIN_FILENO);
        // The test's own signal state must not leak into the program.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // An exec resets handlers but keeps ignored signals ignored, and 'instead' has no exec at
        // all, so both cases need this reset.
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGALRM})
            ::signal(s, SIG_DFL);
        if (!setup.folder.empty() && ::chdir(setup.folder.c_str()) != 0)
            ::_exit(126);
        // The environment as asked, then the test's own steps, which may change it too.
        for (const auto& [name, value] : setup.environment) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        if (setup.inChild)
            setup.inChild();
        // _exit skips the exit handlers and stdio buffers copied from the test, so 'instead' must
        // flush any buffered output itself.
        if (setup.instead)
            ::_exit(setup.instead());
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    m_out = out[0];
    m_err = err[0];
    if (m_pid < 0)
        throw std::runtime_error("fork");
}

ChildProcess::~ChildProcess()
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

ChildOutcome ChildProcess::finish(std::chrono::milliseconds limit)
{
    ChildOutcome outcome;
    if (m_pid <= 0)
        return outcome;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    // poll skips negative descriptors and leaves their revents at 0, so -1 marks a stream that is
    // closed or not to be read.
    int fds[2] = {m_out, m_errorUnread ? -1 : m_err};
    while (fds[0] >= 0 || fds[1] >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            break;
        pollfd polled[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        if (::poll(polled, 2, int(left.count())) < 0 && errno != EINTR)
            break;
        // One read per ready stream each round: draining one stream to its end first could leave
        // the program blocked on the other's full pipe.
        for (int i = 0; i < 2; ++i) {
            if (fds[i] < 0 || !polled[i].revents)
                continue;
            char buffer[65536];
            const ssize_t n = ::read(fds[i], buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, std::size_t(n));
            } else if (n == 0 || errno != EINTR) {
                // A pseudo-terminal reports its closing as EIO.
                ::close(fds[i]);
                fds[i] = -1;
            }
        }
    }
    // Closed streams go back as -1, so the destructor closes just those still open after a
    // timeout.
    m_out = fds[0];
    if (!m_errorUnread)
        m_err = fds[1];
    // Closed output does not prove an exit, and a descendant may hold the output open after one.
    // Hence the separate wait, which checks at least once even past the deadline.
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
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
    // Once reaped, the number may be reused, and the destructor must not signal a stranger.
    m_pid = -1;
    if (outcome.ended) {
        if (WIFEXITED(status))
            outcome.exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            outcome.signal = WTERMSIG(status);
    }
    return outcome;
}

ChildOutcome runChild(ChildProcess::Setup setup, std::chrono::milliseconds limit)
{
    ChildProcess child(std::move(setup));
    return child.finish(limit);
}

ChildOutcome runForked(std::function<int()> body, std::chrono::milliseconds limit)
{
    ChildProcess::Setup setup;
    setup.instead = std::move(body);
    return runChild(std::move(setup), limit);
}

bool loseFileAccessOverride()
{
    if (::geteuid() != 0)
        return true;
    for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0)
            return false;
    // Out of the bounding set, a capability is gone from what exec grants
    // root; the running process drops it from its effective set too.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // Capabilities come in 32-bit words. These three are 1, 2 and 3, so all fall in data[0], and
    // bits 2, 4 and 8 are cleared.
    for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        data[capability / 32].effective &= ~(1u << (capability % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace testsupport
