/*
 * Turns what the form shows and what the socket calls report into values that tests can compare.
 * parseStatus breaks the status text into a kind and its numbers, and consistent weighs that
 * result against two independent counts: the bytes the receiver read and the bytes the connection
 * accepted. wholeStream is the stricter check for a transfer that should have succeeded, since
 * consistent also passes one that was cut short. formState and largestBuffers read live state, and
 * the registration at the end makes Application->Initialize() the test program's start step.
 */
#include "faults.h"

#include "qt_test_main.h"
#include "tcp_buffers.h"

#include <QCoreApplication>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <regex>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace faults {

// ---- Status and state

Status parseStatus(const std::string& text)
{
    Status status;
    // Numbers must be in plain decimal form: "0" and "-5" fit, "007" and "-0" don't. A text that
    // fails the pattern keeps kind Other, bytes -1 and error 0.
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

// Reads three separate sources and names a state only when they all agree; the other six
// combinations, such as a disabled button with no listening socket, come out as Mixed.
FormState formState()
{
    bool enabled = Form1->Button1->GetEnabled();
    bool active = Form1->ServerSocket1->GetActive();
    bool listening = testsupport::listeningOn(Port);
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

    // Must come before the loop, which would otherwise index past the end of content.
    if (got.size() > streamLength)
        return ::testing::AssertionFailure()
               << "the receiver got " << got.size() << " bytes, the stream has " << streamLength;
    for (std::size_t i = 0; i < got.size(); ++i) {
        std::uint8_t expected = i < header.size() ? header[i] : content[i - header.size()];
        if (got[i] != expected)
            return ::testing::AssertionFailure() << "byte " << i << " of the stream differs";
    }
    // Fewer bytes than accepted is fine: what the connection took may still be buffered, or be
    // lost when it breaks.
    if (got.size() > accepted)
        return ::testing::AssertionFailure()
               << "the receiver got " << got.size() << " bytes, the connection took " << accepted;
    if (accepted > streamLength)
        return ::testing::AssertionFailure()
               << "the connection took " << accepted << " bytes of a stream of " << streamLength;

    Status status = parseStatus(text);
    switch (status.kind) {
    case Status::SentDone:
        // This proves only that the connection took everything; the receiver may still have got
        // less.
        if (accepted != streamLength)
            return ::testing::AssertionFailure()
                   << "\"sent done\" after the connection took " << accepted << " of " << streamLength << " bytes";
        break;
    case Status::FileLength:
        if (accepted >= filestream::HeaderWidth)
            return ::testing::AssertionFailure() << "\"FileLength\" after the connection took the header";
        break;
    case Status::SendError:
        // The first test keeps the unsigned subtraction from wrapping. With 1200 file bytes taken
        // after the header, the text must say 1200.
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
    // Empty lands here along with Other, so a transfer that left no status text fails.
    default: return ::testing::AssertionFailure() << "status text \"" << text << "\"";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult wholeStream(const std::vector<std::uint8_t>& content, const testsupport::Received& received)
{
    // All four conditions are needed: matching bytes alone wouldn't show that the sender closed
    // the connection in order.
    if (!received.connected || received.timedOut || received.error != 0 || !received.closedBySender)
        return ::testing::AssertionFailure()
               << "connected " << received.connected << ", timed out " << received.timedOut << ", error "
               << received.error << ", orderly end " << received.closedBySender;
    if (received.bytes != testsupport::streamOf(content))
        return ::testing::AssertionFailure()
               << "got " << received.bytes.size() << " bytes, not the stream of " << content.size() << " file bytes";
    return ::testing::AssertionSuccess();
}

// The two limits are added because unread bytes can wait at both ends. The input tests' large()
// goes 1 MiB beyond the sum, so its sender is still blocked when the file changes.
std::uint64_t largestBuffers()
{
    return testsupport::tcpSendBuffers().largest + testsupport::tcpReceiveBuffers().largest;
}

} // namespace faults

// The form edition's application object, started once, as the program starts it.
static const testsupport::RegisterQtTestProgram program({.start = [] { Application->Initialize(); }});
