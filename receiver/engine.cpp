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
#include <variant>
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
            Read read = connection.read(header + headerBytes, sizeof header - headerBytes, m_request.silence);
            m_result.headerBytes = headerBytes;
            const Arrived* arrived = std::get_if<Arrived>(&read);
            if (!arrived)
                return failed(read);
            headerBytes += arrived->count;
        }
        m_result.headerBytes = headerBytes;
        m_result.announced = filestream::decodeLength(header);
        const std::uint64_t length = *m_result.announced;
        m_observer.started(length);
        if (const std::optional<std::uint64_t> available = m_output.shortOfSpace(length)) {
            if (m_cancellation.cancelled())
                return ended(Outcome::Cancelled);
            m_result.file = {FileProblem::Step::NoSpace, m_output.folder(), *available};
            return ended(Outcome::NoSpace);
        }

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
            Read read = connection.read(buffer, want, m_request.silence);
            const Arrived* arrived = std::get_if<Arrived>(&read);
            if (!arrived)
                return failed(read);
            if (std::optional<FileFailure> failure = m_output.write(buffer, arrived->count))
                return fileFailed(*failure);
            // Handed over once written: a digest that reads back finds it in the file.
            if (m_digest)
                m_digest->hand(arrived->count);
            m_result.received += arrived->count;
            m_observer.advanced(m_result.received);
        }

        // Success needs the sender's close right after the last announced byte.
        char extra;
        Read read = connection.read(&extra, 1, m_request.silence);
        if (std::holds_alternative<Arrived>(read))
            return ended(Outcome::Long);
        if (!std::holds_alternative<StreamEnded>(read))
            return failed(read);
        if (m_cancellation.cancelled())
            return ended(Outcome::Cancelled);
        // Made durable first: meanwhile a hash that reads the file back catches up with it.
        if (std::optional<FileFailure> failure = m_output.sync())
            return fileFailed(*failure);
        // The digest is known before the file takes its name: a mismatch keeps nothing.
        std::string sha256;
        if (m_digest) {
            os::Result<std::optional<std::string>> digest = m_digest->finish();
            if (m_cancellation.cancelled())
                return ended(Outcome::Cancelled);
            // What was written and can't be read back is not known to be what arrived.
            if (!digest) {
                m_result.file = {FileProblem::Step::Write, m_request.output};
                m_result.error = digest.error();
                return ended(Outcome::CannotWrite);
            }
            if (!*digest) {
                m_result.file.step = FileProblem::Step::Digest;
                return ended(Outcome::CannotWrite);
            }
            sha256 = std::move(**digest);
        }
        if (!m_request.expectSha256.empty() && sha256 != m_request.expectSha256) {
            m_result.sha256 = sha256;
            return ended(Outcome::DigestMismatch);
        }
        // Syncing a large file takes a while: an interrupt meanwhile still means no OUTPUT.
        if (m_cancellation.cancelled())
            return ended(Outcome::Cancelled);
        if (std::optional<FileFailure> failure = m_output.commit())
            return fileFailed(*failure);
        m_result.savedAs = m_output.savedAs();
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
        m_result.partial = m_output.discard();
        m_result.outcome = outcome;
        return m_result;
    }

    Result failed(const Read& read)
    {
        if (std::holds_alternative<Stopped>(read))
            return ended(Outcome::Cancelled);
        if (std::holds_alternative<StreamEnded>(read))
            return ended(Outcome::Short);
        if (std::holds_alternative<Quiet>(read))
            return ended(Outcome::Silent);
        m_result.error = std::get<os::Error>(read);
        return ended(m_result.error.code == ECONNRESET ? Outcome::Reset : Outcome::Broken);
    }

    Result fileFailed(const FileFailure& failure)
    {
        // A cancel stops the write: that is why it failed.
        if (m_cancellation.cancelled())
            return ended(Outcome::Cancelled);
        m_result.file = {failure.step, failure.path};
        m_result.error = failure.error;
        return ended(Outcome::CannotWrite);
    }

    const Request& m_request;
    Observer& m_observer;
    const Cancellation& m_cancellation;
    Output& m_output;
    std::unique_ptr<StreamDigest> m_digest;
    Result m_result;
};

// How a receive ended before any of the stream arrived.
Result before(Outcome outcome, os::Error error = {})
{
    Result result;
    result.outcome = outcome;
    result.error = error;
    return result;
}

Result receiveOnce(const Request& request, Observer& observer, const Cancellation& cancellation)
{
    // Refused before anything is made or spent.
    if (HostCheck host = checkHost(request.host); host.kind != HostCheck::Kind::Fine) {
        Result result = before(Outcome::HostRefused);
        result.host = std::move(host);
        return result;
    }

    Output::Opened opened =
        Output::open(request.output, request.replace, request.keepPartial, cancellation, request.keepBesideIfTaken);
    if (const Refused* refused = std::get_if<Refused>(&opened)) {
        Result result = before(Outcome::OutputRefused, refused->check.error);
        result.outputCheck = refused->check;
        return result;
    }
    if (const NotCreated* notCreated = std::get_if<NotCreated>(&opened)) {
        Result result = before(Outcome::OutputRefused, notCreated->error);
        result.file = {FileProblem::Step::Create, notCreated->folder};
        return result;
    }
    Output& output = *std::get<std::unique_ptr<Output>>(opened);

    observer.connecting();
    ConnectAttempt attempt = connectToSender(
        request.host, request.port, request.wait, request.waitOutUnreachable, request.waitLimit,
        [&] { observer.waiting(); }, cancellation);
    if (!std::holds_alternative<Connected>(attempt))
        output.discard();
    if (std::holds_alternative<ConnectCancelled>(attempt))
        return before(Outcome::Cancelled);
    if (const NotResolved* unresolved = std::get_if<NotResolved>(&attempt)) {
        Result result = before(Outcome::Unresolved);
        if (const os::Error* error = std::get_if<os::Error>(&unresolved->why))
            result.error = *error;
        else
            result.resolverStatus = std::get<os::ResolverRefusal>(unresolved->why).status;
        return result;
    }
    if (const NotConnected* notConnected = std::get_if<NotConnected>(&attempt)) {
        Result result = before(Outcome::NoConnection, notConnected->lastAttempt);
        result.waitLimitReached = notConnected->waitLimitReached;
        return result;
    }

    Connection connection(std::move(std::get<Connected>(attempt)), cancellation);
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
