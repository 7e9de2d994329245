// The system's socket header before the framework's, which then leaves the
// socket types to it.
#include <sys/socket.h>

#include "faults_support.h"

#include "SendFileToRemoteRecipient.h"
#include "child_process.h"
#include "files.h"
#include "stderr_capture.h"
#include "tcp_buffers.h"

#include "filestream/filestream.h"
#include "mfc/afxsock.h"
#include "os/fd.h"
#include "os/net.h"
#include "os/seam.h"

#include <QObject>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

namespace faults {

// Shared helpers that run one file transfer and judge what came of it. transfer() runs it in this
// process, with callbacks queued for the event loop the transfer itself turns, and hands back the
// captured standard error. runDriver() runs it in a child process and rebuilds the outcome from
// the child's output. The remaining helpers compare traces and bytes, choose file sizes by the
// system's TCP buffers, and wait on a descriptor.
bool isBrokenConnectionTrace(const std::string& trace, bool duringHeader)
{
    // The whole trace must equal one of the two, so a second trace or any extra text makes this
    // false.
    for (int error : {EPIPE, ECONNRESET})
        if (trace == (duringHeader ? lengthSendTrace(error) : dataSendTrace(error)))
            return true;
    return false;
}

// A three-byte character at offsets 253 to 255 straddles the cut: byte 254 is a continuation byte,
// so byte 253 is dropped too and 253 bytes remain.
std::string causeText(const std::string& text)
{
    std::string cut = text.substr(0, 254);
    // Never half a character: step back over continuation bytes, as the layer does.
    if (text.size() > 254)
        for (std::size_t end = 254; end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; --end)
            cut.pop_back();
    return cut;
}

std::string transfer(const std::string& name, std::function<void()> onceWaiting)
{
    // A callback the transfer never got to run dies with its context here.
    QObject context;
    // An empty function is never queued, since calling one throws. A zero timer fires only once an
    // event loop runs, which here happens inside the transfer.
    if (onceWaiting)
        QTimer::singleShot(0, &context, std::move(onceWaiting));
    // The transfer waits for a receiver without a time limit: should none come,
    // one is let in, so that the test ends with a failure instead of hanging.
    QTimer::singleShot(TransferBound, &context, [] {
        // This failure is not fatal, so the callback goes on to connect.
        ADD_FAILURE() << "the transfer still runs after " << TransferBound.count() << " s; a receiver is let in";
        os::Fd(testsupport::connectTo(filestream::ListeningPort, 1s));
    });
    StderrCapture capture;
    SendFileToRemoteRecipient(CString(name));
    return capture.text();
}

void expectNextTransferWorks(const std::filesystem::path& folder)
{
    // Checked before the transfer below, which opens the port itself.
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

// With a largest send buffer of 4 MiB and a starting receive buffer of 128 KiB, the doubled sum is
// 8.25 MiB, so the 16 MiB floor decides.
std::size_t beyondLoopbackBuffers()
{
    const std::uint64_t sendMax = testsupport::tcpSendBuffers().largest;
    const std::uint64_t receiveStart = testsupport::tcpReceiveBuffers().starting;
    return std::size_t(std::max<std::uint64_t>(16u << 20, 2 * (sendMax + receiveStart)));
}

std::size_t beyondSendBuffer()
{
    return std::size_t(testsupport::tcpSendBuffers().largest + (1u << 20));
}

bool isPrefix(const std::vector<std::uint8_t>& part, const std::vector<std::uint8_t>& whole)
{
    // The size test comes first because std::equal reads as many elements of whole as part has. An
    // empty part is a prefix of anything.
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

bool waitForBytes(int fd, std::chrono::milliseconds within)
{
    // A signal restarts the poll; a timeout or any other error gives false.
    pollfd entry{fd, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, int(within.count()));
        if (ready >= 0 || errno != EINTR)
            return ready > 0;
    }
}

// Two digits make one byte, so "410a" becomes "A" and a newline; an odd last digit is ignored.
static std::string fromHex(const std::string& hex)
{
    std::string text;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        text.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return text;
}

DriverRun runDriver(const std::vector<std::string>& options, const std::string& name, std::chrono::milliseconds within)
{
    std::vector<std::string> argv{FAULTS_DRIVER};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("--");
    argv.push_back(name);
    const testsupport::ChildOutcome outcome = testsupport::runChild({.argv = argv}, within);
    DriverRun run;
    run.trace = outcome.err;
    run.timedOut = !outcome.ended;
    run.exitedCleanly = outcome.ended && outcome.exitCode == 0;
    const std::string& output = outcome.out;

    // Only lines ended by a newline count. Box texts come in hex, so the newline between caption
    // and text can't split a line.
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
