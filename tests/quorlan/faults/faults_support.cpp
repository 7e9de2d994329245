// The system's socket header before the framework's, which then leaves the
// socket types to it.
#include <sys/socket.h>

#include "faults_support.h"

#include "SendFileToRemoteRecipient.h"
#include "files.h"
#include "stderr_capture.h"

#include "filestream/filestream.h"
#include "mfc/afxsock.h"
#include "os/fd.h"
#include "os/net.h"
#include "os/seam.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace faults {

bool isBrokenConnectionTrace(const std::string& trace, bool duringHeader)
{
    for (int error : {EPIPE, ECONNRESET})
        if (trace == (duringHeader ? lengthSendTrace(error) : dataSendTrace(error)))
            return true;
    return false;
}

std::string causeText(const std::string& text)
{
    std::string cut = text.substr(0, 254);
    // Never half a character: step back over continuation bytes, as the layer does.
    if (text.size() > 254)
        for (std::size_t end = 254; end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; --end)
            cut.pop_back();
    return cut;
}

namespace {

std::mutex watchLock;
std::condition_variable watchChanged;
int sendWaits = 0;
bool watchReleased = false;
decltype(os::SystemCalls::send) sendBeforeWatch;

ssize_t watchedSend(int fd, const void* buffer, size_t length, int flags)
{
    const ssize_t taken = sendBeforeWatch(fd, buffer, length, flags);
    if (taken < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        const int saved = errno;
        {
            std::lock_guard lock(watchLock);
            ++sendWaits;
        }
        watchChanged.notify_all();
        errno = saved;
    }
    return taken;
}

} // namespace

SendWatch::SendWatch()
{
    sendBeforeWatch = os::systemCalls().send;
    os::systemCalls().send = watchedSend;
    restart();
}

SendWatch::~SendWatch()
{
    release();
}

void SendWatch::restart()
{
    std::lock_guard lock(watchLock);
    sendWaits = 0;
    watchReleased = false;
}

int SendWatch::waits() const
{
    std::lock_guard lock(watchLock);
    return sendWaits;
}

bool SendWatch::awaitWait(std::chrono::milliseconds within) const
{
    std::unique_lock lock(watchLock);
    watchChanged.wait_for(lock, within, [] { return sendWaits > 0 || watchReleased; });
    return sendWaits > 0;
}

void SendWatch::release()
{
    {
        std::lock_guard lock(watchLock);
        watchReleased = true;
    }
    watchChanged.notify_all();
}

std::string transfer(const std::string& name, std::function<void()> onceWaiting)
{
    // A callback the transfer never got to run dies with its context here.
    QObject context;
    if (onceWaiting)
        QTimer::singleShot(0, &context, std::move(onceWaiting));
    // The transfer waits for a receiver without a time limit: should none come,
    // one is let in, so that the test ends with a failure instead of hanging.
    QTimer::singleShot(TransferBound, &context, [] {
        ADD_FAILURE() << "the transfer still runs after " << TransferBound.count() << " s; a receiver is let in";
        os::Fd(testsupport::connectTo(filestream::ListeningPort, 1s));
    });
    StderrCapture capture;
    SendFileToRemoteRecipient(CString(name));
    return capture.text();
}

void expectNextTransferWorks(const std::filesystem::path& folder)
{
    EXPECT_FALSE(testsupport::canConnect(filestream::ListeningPort)) << "the port stays open after the transfer";
    const auto content = testsupport::patternBytes(5000, 99);
    const std::string name = (folder / "next.bin").string();
    testsupport::writeFile(name, content);
    std::future<testsupport::Received> received;
    const std::string trace = transfer(name, [&] { received = testsupport::receiveInBackground(); });
    EXPECT_EQ(trace, "");
    ASSERT_TRUE(received.valid()) << "the next transfer never listened";
    const testsupport::Received result = received.get();
    EXPECT_EQ(result.bytes, testsupport::streamOf(content));
    EXPECT_TRUE(result.closedBySender);
    EXPECT_FALSE(testsupport::canConnect(filestream::ListeningPort));
}

static std::size_t sysctlField(const char* path, int field)
{
    std::ifstream in(path);
    std::size_t value = 0;
    for (int i = 0; i <= field && (in >> value); ++i) {
    }
    return value;
}

std::size_t beyondLoopbackBuffers()
{
    const std::size_t sendMax = sysctlField("/proc/sys/net/ipv4/tcp_wmem", 2);
    const std::size_t receiveStart = sysctlField("/proc/sys/net/ipv4/tcp_rmem", 1);
    return std::max<std::size_t>(16u << 20, 2 * (sendMax + receiveStart));
}

std::size_t beyondSendBuffer()
{
    return sysctlField("/proc/sys/net/ipv4/tcp_wmem", 2) + (1u << 20);
}

bool isPrefix(const std::vector<std::uint8_t>& part, const std::vector<std::uint8_t>& whole)
{
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

bool waitForBytes(int fd, std::chrono::milliseconds within)
{
    pollfd entry{fd, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, int(within.count()));
        if (ready >= 0 || errno != EINTR)
            return ready > 0;
    }
}

static std::string fromHex(const std::string& hex)
{
    std::string text;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        text.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return text;
}

DriverRun runDriver(const std::vector<std::string>& options, const std::string& name, std::chrono::milliseconds within)
{
    DriverRun run;
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipes for the driver";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<std::string> arguments{FAULTS_DRIVER};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("--");
    arguments.push_back(name);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, FAULTS_DRIVER, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(out[0]);
        ::close(err[0]);
        ADD_FAILURE() << "cannot start " << FAULTS_DRIVER;
        return run;
    }

    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + within;
    pollfd entries[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&output, &run.trace};
    int open = 2;
    while (open > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        if (::poll(entries, 2, int(left.count())) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (entries[i].fd < 0 || !entries[i].revents)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(entries[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, std::size_t(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(entries[i].fd);
                entries[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& entry : entries)
        if (entry.fd >= 0)
            ::close(entry.fd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;

    std::size_t start = 0;
    for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = output.substr(start, end - start);
        if (line.rfind("box ", 0) == 0)
            run.boxes.push_back(fromHex(line.substr(4)));
        else if (line == "returned")
            run.returned = true;
    }
    return run;
}

} // namespace faults
