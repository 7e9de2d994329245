#include "faults.h"

#include "os/seam.h"

#include <QCoreApplication>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <regex>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace faults {

// ---- SendCounter

SendCounter::SendCounter() : m_state(std::make_shared<State>())
{
    auto realSend = os::realSystemCalls().send;
    std::shared_ptr<State> state = m_state;
    os::systemCalls().send = [realSend, state](int fd, const void* data, std::size_t size, int flags) {
        ssize_t sent = realSend(fd, data, size, flags);
        if (sent > 0)
            state->accepted += std::uint64_t(sent);
        else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            ++state->full; // atomics leave errno alone
        return sent;
    };
}

void SendCounter::reset()
{
    m_state->accepted = 0;
    m_state->full = 0;
}

bool SendCounter::waitUntilSenderBlocked(int fd, std::uint64_t streamLength, std::chrono::milliseconds bound) const
{
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (senderBlocked())
            return true;
        if (accepted() >= streamLength)
            return false;
        // The sender's end of stream waits behind every byte it sent: when it
        // is here, the sender never had to wait.
        pollfd watched{fd, POLLRDHUP, 0};
        if (::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)))
            return senderBlocked();
        std::this_thread::sleep_for(1ms);
    }
    return senderBlocked();
}

// ---- Status and state

Status parseStatus(const std::string& text)
{
    Status status;
    static const std::regex sendError("SendData error at: (0|[1-9][0-9]*) bytes ,GetLastErr= (-?[1-9][0-9]*|0)");
    std::smatch parts;
    if (text.empty())
        status.kind = Status::Empty;
    else if (text == "sent done")
        status.kind = Status::SentDone;
    else if (text == "FileLength")
        status.kind = Status::FileLength;
    else if (std::regex_match(text, parts, sendError)) {
        status.kind = Status::SendError;
        status.bytes = std::stoll(parts[1]);
        status.error = std::stoi(parts[2]);
    }
    return status;
}

FormState formState()
{
    bool enabled = Form1->Button1->GetEnabled();
    bool active = Form1->ServerSocket1->GetActive();
    bool listening = formsupport::listeningOn(Port);
    if (enabled && !active && !listening)
        return FormState::Idle;
    if (!enabled && active && listening)
        return FormState::Listening;
    return FormState::Mixed;
}

const char* nameOf(FormState state)
{
    switch (state) {
    case FormState::Idle: return "idle";
    case FormState::Listening: return "listening";
    default: return "neither idle nor listening";
    }
}

::testing::AssertionResult consistent(const std::vector<std::uint8_t>& content, const testsupport::Received& received,
                                      const std::string& text, std::uint64_t accepted)
{
    const std::uint64_t streamLength = filestream::HeaderWidth + content.size();
    const auto header = filestream::encodeLength(std::uint32_t(content.size()));
    const std::vector<std::uint8_t>& got = received.bytes;

    if (got.size() > streamLength)
        return ::testing::AssertionFailure()
               << "the receiver got " << got.size() << " bytes, the stream has " << streamLength;
    for (std::size_t i = 0; i < got.size(); ++i) {
        std::uint8_t expected = i < header.size() ? header[i] : content[i - header.size()];
        if (got[i] != expected)
            return ::testing::AssertionFailure() << "byte " << i << " of the stream differs";
    }
    if (got.size() > accepted)
        return ::testing::AssertionFailure()
               << "the receiver got " << got.size() << " bytes, the connection took " << accepted;
    if (accepted > streamLength)
        return ::testing::AssertionFailure()
               << "the connection took " << accepted << " bytes of a stream of " << streamLength;

    Status status = parseStatus(text);
    switch (status.kind) {
    case Status::SentDone:
        if (accepted != streamLength)
            return ::testing::AssertionFailure()
                   << "\"sent done\" after the connection took " << accepted << " of " << streamLength << " bytes";
        break;
    case Status::FileLength:
        if (accepted >= filestream::HeaderWidth)
            return ::testing::AssertionFailure() << "\"FileLength\" after the connection took the header";
        break;
    case Status::SendError:
        if (accepted < filestream::HeaderWidth || std::uint64_t(status.bytes) != accepted - filestream::HeaderWidth)
            return ::testing::AssertionFailure()
                   << "\"" << text << "\" after the connection took " << accepted << " bytes, header included";
        // Only an empty file's one send of nothing can fail with every file byte
        // taken (the connection broke after the header).
        if (std::uint64_t(status.bytes) > content.size() ||
            (std::uint64_t(status.bytes) == content.size() && !content.empty()))
            return ::testing::AssertionFailure() << "\"" << text << "\" names every byte as taken";
        if (status.error != EPIPE && status.error != ECONNRESET)
            return ::testing::AssertionFailure() << "\"" << text << "\": not a broken connection's error";
        break;
    default: return ::testing::AssertionFailure() << "status text \"" << text << "\"";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult wholeStream(const std::vector<std::uint8_t>& content, const testsupport::Received& received)
{
    if (!received.connected || received.timedOut || received.error != 0 || !received.closedBySender)
        return ::testing::AssertionFailure()
               << "connected " << received.connected << ", timed out " << received.timedOut << ", error "
               << received.error << ", orderly end " << received.closedBySender;
    if (received.bytes != testsupport::streamOf(content))
        return ::testing::AssertionFailure()
               << "got " << received.bytes.size() << " bytes, not the stream of " << content.size() << " file bytes";
    return ::testing::AssertionSuccess();
}

static std::uint64_t largestOf(const char* file)
{
    std::ifstream in(file);
    std::uint64_t smallest = 0, initial = 0, largest = 0;
    in >> smallest >> initial >> largest;
    return largest;
}

std::uint64_t largestBuffers()
{
    return largestOf("/proc/sys/net/ipv4/tcp_wmem") + largestOf("/proc/sys/net/ipv4/tcp_rmem");
}

testsupport::Received readStream(int fd, std::chrono::milliseconds bound)
{
    testsupport::Received received;
    received.connected = true;
    std::uint8_t buffer[65536];
    for (;;) {
        pollfd watched{fd, POLLIN, 0};
        int ready = ::poll(&watched, 1, int(bound.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            received.timedOut = true;
            return received;
        }
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            received.error = errno;
            return received;
        }
        if (got == 0) {
            received.closedBySender = true;
            return received;
        }
        received.bytes.insert(received.bytes.end(), buffer, buffer + got);
        received.count += std::uint64_t(got);
    }
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents();
        // Leave the core to the receiver's thread while nothing is due here.
        std::this_thread::sleep_for(200us);
    }
    return true;
}

void pumpFor(std::chrono::milliseconds span)
{
    auto end = std::chrono::steady_clock::now() + span;
    pumpUntil([&] { return std::chrono::steady_clock::now() >= end; }, span + 1s);
}

// ---- FormTest

void FormTest::SetUp()
{
    sends = std::make_unique<SendCounter>();
    Application->CreateForm(&Form1);
    Form1->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1->Widget()));
}

void FormTest::TearDown()
{
    delete Form1;
    Form1 = nullptr;
    sends.reset();
}

void FormTest::renewForm()
{
    delete Form1;
    Application->CreateForm(&Form1);
    Form1->Show();
}

void FormTest::press()
{
    QTest::mouseClick(Form1->Button1->Widget(), Qt::LeftButton);
}

void FormTest::setEdit1(const std::string& text)
{
    Form1->Edit1->SetText(text);
}

std::string FormTest::statusText()
{
    return Form1->StatusBar1->GetSimpleText().str();
}

std::filesystem::path FormTest::fileWith(const std::vector<std::uint8_t>& content, const std::string& name)
{
    std::filesystem::path path = dir / name;
    testsupport::writeFile(path, content);
    return path;
}

} // namespace faults
