// One receive, from connecting to the commit: the judgement of how a stream
// ended, with the numbers a front says it with.
#include "receiver/engine.h"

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
    Transfer(const Request& request, Observer& observer, const Cancellation& cancellation, Output& output,
             Hasher& hasher)
        : m_request(request), m_observer(observer), m_cancellation(cancellation), m_output(output), m_hasher(hasher)
    {
    }

    Outcome run(Connection& connection)
    {
        m_observer.connected();
        std::uint8_t header[filestream::HeaderWidth];
        while (m_at.headerBytes < sizeof header) {
            Read read = connection.read(header + m_at.headerBytes, sizeof header - m_at.headerBytes, m_request.silence);
            const Arrived* arrived = std::get_if<Arrived>(&read);
            if (!arrived)
                return failed(read);
            m_at.headerBytes += arrived->count;
        }
        const std::uint64_t length = filestream::decodeLength(header);
        m_at.announced = length;
        m_observer.started(length);
        if (const std::optional<std::uint64_t> available = m_output.shortOfSpace(length)) {
            if (m_cancellation.cancelled())
                return ended(Cancelled{});
            return ended(NoSpace{m_output.folder(), length, *available});
        }

        std::vector<char> plain;
        if (m_request.sha256 || !m_request.expectSha256.empty()) {
            m_digest = StreamDigest::start(
                m_hasher, ReadSize, hashingForThisProcess(m_output.canReadBack()),
                [this](void* buffer, std::size_t size, std::uint64_t offset) {
                    return m_output.readBack(buffer, size, offset);
                },
                [this] { return m_cancellation.cancelled(); });
            if (!m_digest)
                return ended(NoDigest{});
        } else {
            plain.resize(ReadSize);
        }
        while (m_at.received < length) {
            char* buffer = m_digest ? m_digest->next() : plain.data();
            std::size_t want = std::size_t(std::min<std::uint64_t>(ReadSize, length - m_at.received));
            Read read = connection.read(buffer, want, m_request.silence);
            const Arrived* arrived = std::get_if<Arrived>(&read);
            if (!arrived)
                return failed(read);
            if (std::optional<FileFailure> failure = m_output.write(buffer, arrived->count))
                return fileFailed(*failure);
            // Handed over once written: a digest that reads back finds it in the file.
            if (m_digest)
                m_digest->hand(arrived->count);
            m_at.received += arrived->count;
            m_observer.advanced(m_at.received);
        }

        // Success needs the sender's close right after the last announced byte.
        char extra;
        Read read = connection.read(&extra, 1, m_request.silence);
        if (std::holds_alternative<Arrived>(read))
            return ended(Long{.announced = length});
        if (!std::holds_alternative<StreamEnded>(read))
            return failed(read);
        if (m_cancellation.cancelled())
            return ended(Cancelled{});
        // Made durable first: meanwhile a hash that reads the file back catches up with it.
        if (std::optional<FileFailure> failure = m_output.sync())
            return fileFailed(*failure);
        // The digest is known before the file takes its name: a mismatch keeps nothing.
        std::string sha256;
        if (m_digest) {
            os::Result<std::optional<std::string>> digest = m_digest->finish();
            if (m_cancellation.cancelled())
                return ended(Cancelled{});
            // What was written and can't be read back is not known to be what arrived.
            if (!digest)
                return ended(
                    CannotWrite{.step = WriteStep::Write, .path = m_output.writtenPath(), .error = digest.error()});
            if (!*digest)
                return ended(NoDigest{});
            sha256 = std::move(**digest);
        }
        if (!m_request.expectSha256.empty() && sha256 != m_request.expectSha256)
            return ended(DigestMismatch{
                .bytes = m_at.received, .sha256 = std::move(sha256), .expected = m_request.expectSha256});
        // Syncing a large file takes a while: an interrupt meanwhile still means no OUTPUT.
        if (m_cancellation.cancelled())
            return ended(Cancelled{});
        if (std::optional<FileFailure> failure = m_output.commit())
            return fileFailed(*failure);
        return Whole{m_output.savedAs(), m_at.received, std::move(sha256), m_output.keptElsewhere()};
    }

private:
    // Every end but a whole file: what arrived goes, or is kept as asked, and
    // the end says how far the stream came where that belongs to it.
    template <class End>
    Outcome ended(End end)
    {
        // The hash stops before the file it may be reading goes.
        m_digest.reset();
        Partial partial = m_output.discard();
        if constexpr (requires { end.partial = std::move(partial); })
            end.partial = std::move(partial);
        if constexpr (requires { end.at = m_at; })
            end.at = m_at;
        return end;
    }

    Outcome failed(Read& read)
    {
        if (std::holds_alternative<Stopped>(read))
            return ended(Cancelled{});
        if (std::holds_alternative<StreamEnded>(read))
            return ended(Short{});
        if (std::holds_alternative<Quiet>(read))
            return ended(Silent{.limit = m_request.silence.value_or(Milliseconds(0))});
        const os::Error error = std::get<os::Error>(read);
        if (error.code == ECONNRESET)
            return ended(Reset{});
        return ended(Broken{.error = error});
    }

    Outcome fileFailed(FileFailure& failure)
    {
        // A cancel stops the write: that is why it failed.
        if (m_cancellation.cancelled())
            return ended(Cancelled{});
        return ended(CannotWrite{.step = failure.step, .path = std::move(failure.path), .error = failure.error});
    }

    const Request& m_request;
    Observer& m_observer;
    const Cancellation& m_cancellation;
    Output& m_output;
    Hasher& m_hasher;
    std::unique_ptr<StreamDigest> m_digest;
    StreamPosition m_at;
};

Outcome receiveOnce(const Request& request, Observer& observer, const Cancellation& cancellation, Hasher& hasher)
{
    // Refused before anything is made or spent.
    if (HostCheck host = checkHost(request.host); host.kind != HostCheck::Kind::Fine)
        return HostRefused{std::move(host)};

    Output::Opened opened =
        Output::open(request.output, request.replace, request.keepPartial, cancellation, request.keepBesideIfTaken);
    if (OutputRefused* refused = std::get_if<OutputRefused>(&opened))
        return std::move(*refused);
    if (CannotCreate* notCreated = std::get_if<CannotCreate>(&opened))
        return std::move(*notCreated);
    Output& output = *std::get<std::unique_ptr<Output>>(opened);

    observer.connecting();
    const ConnectPatience patience{request.unansweredNotice, request.connectLimit, [&] { observer.unanswered(); },
                                   [&] { observer.answered(); }};
    ConnectAttempt attempt = connectToSender(
        request.host, request.port, request.wait, request.waitOutUnreachable, request.waitLimit,
        [&] { observer.waiting(); }, patience, cancellation);
    if (Connected* connected = std::get_if<Connected>(&attempt)) {
        Connection connection(std::move(*connected), cancellation);
        Transfer transfer(request, observer, cancellation, output, hasher);
        return transfer.run(connection);
    }
    // Nothing was written: the hidden file goes, and nothing is left of it to keep.
    output.discard();
    if (Unresolved* unresolved = std::get_if<Unresolved>(&attempt))
        return std::move(*unresolved);
    if (NoConnection* noConnection = std::get_if<NoConnection>(&attempt))
        return *noConnection;
    return std::get<Cancelled>(attempt);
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

Outcome receive(const Request& request, Observer& observer, const Cancellation& cancellation, Hasher& hasher)
{
    Outcome outcome = receiveOnce(request, observer, cancellation, hasher);
    observer.finished(outcome);
    return outcome;
}

} // namespace receiver
