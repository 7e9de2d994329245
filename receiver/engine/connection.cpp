#include "connection.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace receiver {
namespace {

using Clock = std::chrono::steady_clock;

// The pause between two attempts while waiting for a sender to listen.
constexpr Milliseconds RetryPause{250};

enum class Woken { Ready, Deadline, Cancelled };

// Waits for 'events' on fd and for the cancellation's pipe together: fd
// ready (or in error: its next call says why), the deadline passed, or a cancel.
Woken waitFor(int fd, short events, std::optional<Clock::time_point> deadline, const Cancellation& cancellation)
{
    for (;;) {
        if (cancellation.cancelled())
            return Woken::Cancelled;
        pollfd fds[2] = {{fd, events, 0}, {cancellation.fd(), POLLIN, 0}};
        // A negative fd is never ready, so a pause alone still wakes on the pipe.
        const os::Result<int> ready = os::waitForAny(fds, 2, deadline);
        if (cancellation.cancelled())
            return Woken::Cancelled;
        // A poll that fails leaves the socket's next call to say what is wrong.
        if (!ready)
            return Woken::Ready;
        if (*ready == 0)
            return Woken::Deadline;
        if (fds[0].revents)
            return Woken::Ready;
    }
}

// One connection attempt to one address: the connection, or why there is none
// (ETIMEDOUT when the deadline passed; nothing when cancelled). A sender may
// accept, send and reset before the attempt is looked at: that is a
// connection, whose reset it keeps for after its bytes are read.
// 'unanswered' is the moment to run the patience's onUnanswered at, if it is
// still to run; it is cleared once it has.
std::optional<os::Result<Connected>> tryConnect(const os::IPv4Address& address,
                                                std::optional<Clock::time_point> deadline,
                                                std::optional<Clock::time_point>& unanswered,
                                                const ConnectPatience& patience, const Cancellation& cancellation)
{
    os::Result<os::Fd> socket = os::openSocket(os::StreamSocket, os::SocketMode::nonBlocking);
    if (!socket)
        return socket.error();
    if (patience.attemptLimit && (!deadline || Clock::now() + *patience.attemptLimit < *deadline))
        deadline = Clock::now() + *patience.attemptLimit;
    const os::Result<os::Connecting> started = os::startConnecting(socket->get(), address);
    if (!started)
        return started.error();
    Connected connected{std::move(*socket), std::nullopt};
    if (*started == os::Connecting::Connected)
        return connected;
    // Until the host is to be called unanswered, then until the deadline.
    Woken woken = Woken::Deadline;
    if (unanswered && (!deadline || *unanswered < *deadline)) {
        woken = waitFor(connected.socket.get(), POLLOUT, unanswered, cancellation);
        if (woken == Woken::Deadline) {
            unanswered.reset();
            if (patience.onUnanswered)
                patience.onUnanswered();
        }
    }
    if (woken == Woken::Deadline)
        woken = waitFor(connected.socket.get(), POLLOUT, deadline, cancellation);
    switch (woken) {
    case Woken::Cancelled: return std::nullopt;
    case Woken::Deadline: return os::Error{"connect", ETIMEDOUT};
    case Woken::Ready: break;
    }
    if (const os::Result<void> outcome = os::connectionOutcome(connected.socket.get()); !outcome) {
        // A reset before the handshake ends is ECONNREFUSED; these come after it.
        const int code = outcome.error().code;
        if (code != ECONNRESET && code != EPIPE)
            return outcome.error();
        connected.resetAfterConnecting = outcome.error();
    }
    return connected;
}

// A refusal means the sender isn't listening yet; the others, that it may
// never be reached, and only a front that says so waits them out.
bool worthRetrying(const os::Error& error, bool unreachableToo)
{
    if (error.code == ECONNREFUSED)
        return true;
    return unreachableToo && (error.code == ETIMEDOUT || error.code == EHOSTUNREACH || error.code == ENETUNREACH);
}

} // namespace

HostCheck checkHost(const std::string& host)
{
    using Kind = HostCheck::Kind;
    if (host.empty())
        return {Kind::Empty, {}};
    if (host.find(':') != std::string::npos)
        return {Kind::IPv6, {}};
    if (host.find_first_not_of("0123456789.") != std::string::npos)
        return {}; // a name: the system's look-up decides
    // Dotted digits: "010" would be read as 8, and "08" refused, by inet_aton.
    std::string corrected;
    bool leadingZero = false;
    std::size_t start = 0;
    while (start <= host.size()) {
        std::size_t end = host.find('.', start);
        if (end == std::string::npos)
            end = host.size();
        std::string part = host.substr(start, end - start);
        if (part.size() > 1 && part[0] == '0') {
            leadingZero = true;
            part.erase(0, std::min(part.find_first_not_of('0'), part.size() - 1));
        }
        corrected += (start ? "." : "") + part;
        start = end + 1;
    }
    if (leadingZero)
        return {Kind::LeadingZero, corrected};
    return {};
}

ConnectAttempt connectToSender(const std::string& host, std::uint16_t port, bool wait, bool waitOutUnreachable,
                               std::optional<Milliseconds> waitLimit, const std::function<void()>& onRetry,
                               const ConnectPatience& patience, const Cancellation& cancellation)
{
    // The senders listen on IPv4 only.
    const os::Result<os::Resolved> resolved = os::resolveIPv4(host, port);
    if (!resolved)
        return Unresolved{resolved.error()};
    if (resolved->refusal)
        return Unresolved{*resolved->refusal};

    std::optional<Clock::time_point> deadline;
    if (wait && waitLimit)
        deadline = Clock::now() + *waitLimit;
    bool retried = false;
    bool toldUnanswered = false;
    for (;;) {
        // getaddrinfo gives at least one address for a name it resolves.
        os::Error lastError{"connect", EHOSTUNREACH};
        for (const os::IPv4Address& address : resolved->addresses) {
            // Each attempt has its own patience; the notice comes once, until a refusal answers it.
            std::optional<Clock::time_point> unanswered;
            if (patience.unansweredNotice && !toldUnanswered)
                unanswered = Clock::now() + *patience.unansweredNotice;
            std::optional<os::Result<Connected>> attempt =
                tryConnect(address, deadline, unanswered, patience, cancellation);
            if (patience.unansweredNotice && !toldUnanswered && !unanswered)
                toldUnanswered = true;
            if (!attempt)
                return Cancelled{};
            if (*attempt)
                return std::move(**attempt);
            lastError = attempt->error();
            if (toldUnanswered && lastError.code == ECONNREFUSED) {
                toldUnanswered = false;
                if (patience.onAnswered)
                    patience.onAnswered();
            }
        }
        if (!wait || !worthRetrying(lastError, waitOutUnreachable))
            return NoConnection{lastError};
        if (!retried && onRetry)
            onRetry();
        retried = true;
        auto pauseEnd = Clock::now() + RetryPause;
        if (deadline && *deadline <= pauseEnd)
            pauseEnd = *deadline;
        if (waitFor(-1, 0, pauseEnd, cancellation) == Woken::Cancelled)
            return Cancelled{};
        if (deadline && Clock::now() >= *deadline)
            return NoConnection{lastError, true};
    }
}

Connection::Connection(Connected connected, const Cancellation& cancellation)
    : m_socket(std::move(connected.socket)), m_pendingError(connected.resetAfterConnecting),
      m_cancellation(cancellation)
{
}

Read Connection::read(void* buffer, std::size_t size, std::optional<Milliseconds> silence)
{
    std::optional<Clock::time_point> deadline;
    for (;;) {
        // Checked on every pass, so a stream that never pauses can still be cancelled.
        if (m_cancellation.cancelled())
            return Stopped{};
        const os::Result<std::size_t> got = os::receiveSome(m_socket.get(), buffer, size);
        if (got && *got > 0)
            return Arrived{*got};
        if (got) {
            if (m_pendingError)
                return *m_pendingError;
            return StreamEnded{};
        }
        if (got.error().code != EAGAIN && got.error().code != EWOULDBLOCK)
            return got.error();
        if (silence && !deadline)
            deadline = Clock::now() + *silence;
        switch (waitFor(m_socket.get(), POLLIN, deadline, m_cancellation)) {
        case Woken::Cancelled: return Stopped{};
        case Woken::Deadline: return Quiet{};
        case Woken::Ready: break; // readable, hung up or in error: the next recv tells which
        }
    }
}

} // namespace receiver
