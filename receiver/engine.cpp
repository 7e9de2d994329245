// One receive, from connecting to the commit: the judgement of how a stream
// ended, with the numbers a front says it with.
#include "engine.h"

#include "connection.h"
#include "digest.h"
#include "output.h"

#include "filestream/filestream.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <vector>

namespace receiver {
namespace {

// Large reads keep the number of system calls per gigabyte small.
constexpr std::size_t ReadSize = 1 << 20;

// One transfer, from the connected socket to a committed OUTPUT.
class Transfer {
public:
    Transfer(const Request& request, Observer& observer, const Cancellation& cancellation, Output& output)
        : m_request(request), m_observer(observer), m_cancellation(cancellation), m_output(output)
    {
    }

    Result run(Connection& connection)
    {
        m_observer.connected();
        std::uint8_t header[filestream::HeaderWidth];
        std::size_t headerBytes = 0;
        while (headerBytes < sizeof header) {
            auto read = connection.read(header + headerBytes, sizeof header - headerBytes, m_request.silence);
            m_result.headerBytes = headerBytes;
            if (read.status != Connection::Read::Status::Data)
                return failed(read);
            headerBytes += read.count;
        }
        m_result.headerBytes = headerBytes;
        m_result.announced = filestream::decodeLength(header);
        const std::uint64_t length = *m_result.announced;
        m_observer.started(length);
        if (!m_output.reserve(length))
            return outputFailed(Outcome::NoSpace);

        std::vector<char> plain;
        if (m_request.sha256 || !m_request.expectSha256.empty()) {
            m_digest = std::make_unique<StreamDigest>(
                ReadSize, hashingForThisProcess(m_output.canReadBack()),
                [this](void* buffer, std::size_t size, std::uint64_t offset) {
                    return m_output.readBack(buffer, size, offset);
                },
                [this] { return m_cancellation.cancelled(); });
            if (!m_digest->valid()) {
                m_result.file.step = FileProblem::Step::Digest;
                return ended(Outcome::CannotWrite);
            }
        } else {
            plain.resize(ReadSize);
        }
        while (m_result.received < length) {
            char* buffer = m_digest ? m_digest->next() : plain.data();
            std::size_t want = std::size_t(std::min<std::uint64_t>(ReadSize, length - m_result.received));
            auto read = connection.read(buffer, want, m_request.silence);
            if (read.status != Connection::Read::Status::Data)
                return failed(read);
            if (!m_output.write(buffer, read.count))
                return outputFailed(Outcome::CannotWrite);
            // Handed over once written: a digest that reads back finds it in the file.
            if (m_digest)
                m_digest->hand(read.count);
            m_result.received += read.count;
            m_observer.advanced(m_result.received);
        }

        // Success needs the sender's close right after the last announced byte.
        char extra;
        auto read = connection.read(&extra, 1, m_request.silence);
        if (read.status == Connection::Read::Status::Data)
            return ended(Outcome::Long);
        if (read.status != Connection::Read::Status::End)
            return failed(read);
        if (m_cancellation.cancelled())
            return ended(Outcome::Cancelled);
        // Made durable first: meanwhile a hash that reads the file back catches up with it.
        if (!m_output.sync())
            return outputFailed(Outcome::CannotWrite);
        // The digest is known before the file takes its name: a mismatch keeps nothing.
        std::string sha256;
        if (m_digest) {
            sha256 = m_digest->finish();
            if (m_cancellation.cancelled())
                return ended(Outcome::Cancelled);
            if (sha256.empty()) {
                // What was written and can't be read back is not known to be what arrived.
                if (int error = m_digest->readError(); error != 0) {
                    m_result.file = {FileProblem::Step::Write, m_request.output};
                    m_result.error = error;
                } else {
                    m_result.file.step = FileProblem::Step::Digest;
                }
                return ended(Outcome::CannotWrite);
            }
        }
        if (!m_request.expectSha256.empty() && sha256 != m_request.expectSha256) {
            m_result.sha256 = sha256;
            return ended(Outcome::DigestMismatch);
        }
        if (!m_output.commit())
            return outputFailed(Outcome::CannotWrite);
        m_result.savedAs = m_output.savedAs();
        m_result.file = m_output.keptBecause();
        m_result.error = m_output.keptBecauseError();
        m_result.sha256 = std::move(sha256);
        m_result.outcome = Outcome::Whole;
        return m_result;
    }

private:
    // Every end but a whole file: what arrived goes, or is kept as asked.
    Result ended(Outcome outcome)
    {
        // The hash stops before the file it may be reading goes.
        m_digest.reset();
        m_output.discard();
        m_result.keptPartial = m_output.keptAs();
        m_result.keptBytes = m_result.keptPartial.empty() ? 0 : m_output.written();
        m_result.partialNotKept = m_output.notKeptAs();
        m_result.partialError = m_output.partialError();
        m_result.outcome = outcome;
        return m_result;
    }

    Result failed(const Connection::Read& read)
    {
        using Status = Connection::Read::Status;
        switch (read.status) {
        case Status::Cancelled: return ended(Outcome::Cancelled);
        case Status::End: return ended(Outcome::Short);
        case Status::Silent: return ended(Outcome::Silent);
        default: m_result.error = read.error; return ended(read.error == ECONNRESET ? Outcome::Reset : Outcome::Broken);
        }
    }

    Result outputFailed(Outcome outcome)
    {
        // A cancel stops the write or the commit: that is why it failed.
        if (m_cancellation.cancelled())
            return ended(Outcome::Cancelled);
        m_result.file = m_output.problem();
        m_result.error = m_output.errorNumber();
        return ended(outcome);
    }

    const Request& m_request;
    Observer& m_observer;
    const Cancellation& m_cancellation;
    Output& m_output;
    std::unique_ptr<StreamDigest> m_digest;
    Result m_result;
};

// How a receive ended before any of the stream arrived.
Result before(Outcome outcome, int error = 0)
{
    Result result;
    result.outcome = outcome;
    result.error = error;
    return result;
}

Result receiveOnce(const Request& request, Observer& observer, const Cancellation& cancellation)
{
    if (!cancellation.valid()) {
        Result result = before(Outcome::CannotWrite);
        result.file.step = FileProblem::Step::CancelPipe;
        return result;
    }

    // Refused before anything is made or spent.
    if (HostCheck host = checkHost(request.host); host.kind != HostCheck::Kind::Fine) {
        Result result = before(Outcome::HostRefused);
        result.host = std::move(host);
        return result;
    }

    Output output(request.output, request.replace, request.keepPartial, cancellation, request.keepBesideIfTaken);
    if (!output.ready()) {
        Result result = before(Outcome::OutputRefused, output.errorNumber());
        result.outputCheck = output.refusal();
        result.file = output.problem();
        return result;
    }

    observer.connecting();
    ConnectPatience patience{request.unansweredNotice, request.connectLimit, [&] { observer.unanswered(); },
                             [&] { observer.answered(); }};
    auto attempt = connectToSender(
        request.host, request.port, request.wait, request.waitOutUnreachable, request.waitLimit,
        [&] { observer.waiting(); }, patience, cancellation);
    switch (attempt.outcome) {
    case ConnectAttempt::Outcome::Connected: break;
    case ConnectAttempt::Outcome::Cancelled: output.discard(); return before(Outcome::Cancelled);
    case ConnectAttempt::Outcome::Unresolved: {
        output.discard();
        Result result = before(Outcome::Unresolved, attempt.error);
        result.resolverStatus = attempt.resolverStatus;
        return result;
    }
    default: {
        output.discard();
        Result result = before(Outcome::NoConnection, attempt.error);
        result.waitLimitReached = attempt.outcome == ConnectAttempt::Outcome::WaitedTooLong;
        return result;
    }
    }

    Connection connection(std::move(attempt.socket), attempt.resetAfterConnecting, cancellation);
    Transfer transfer(request, observer, cancellation, output);
    Result result = transfer.run(connection);
    result.connected = true;
    return result;
}

} // namespace

std::optional<std::string> parseSha256(const std::string& text)
{
    auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos)
        return std::nullopt;
    std::string rest = text.substr(start);
    // sha256sum starts the line with a backslash when it escaped the name.
    if (rest.size() > 1 && rest[0] == '\\' && isHex(rest[1]))
        rest.erase(0, 1);
    std::string hex;
    if (rest.size() > 66 && std::all_of(rest.begin(), rest.begin() + 64, isHex) && rest[64] == ' ' &&
        (rest[65] == ' ' || rest[65] == '*')) {
        hex = rest.substr(0, 64);
    } else {
        for (char c : rest) {
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
                continue;
            if (!isHex(c))
                return std::nullopt;
            hex += c;
        }
    }
    if (hex.size() != 64)
        return std::nullopt;
    for (char& c : hex)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return hex;
}

Result receive(const Request& request, Observer& observer, const Cancellation& cancellation)
{
    Result result = receiveOnce(request, observer, cancellation);
    observer.finished(result);
    return result;
}

} // namespace receiver
