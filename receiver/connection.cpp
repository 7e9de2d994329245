#include "connection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace receiver {
namespace {

using Clock = std::chrono::steady_clock;

// The pause between two attempts while waiting for a sender to listen.
constexpr Milliseconds RetryPause{250};

int pollTimeout(std::optional<Clock::time_point> deadline)
{
    if (!deadline)
        return -1;
    auto left = std::chrono::ceil<Milliseconds>(*deadline - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 1 << 30));
}

// Polls fd for 'events' and the cancellation's pipe together. Returns the
// revents of fd, 0 on timeout, or -1 when cancelled.
int waitFor(int fd, short events, std::optional<Clock::time_point> deadline, const Cancellation& cancellation)
{
    for (;;) {
        if (cancellation.cancelled())
            return -1;
        pollfd fds[2] = {{fd, events, 0}, {cancellation.fd(), POLLIN, 0}};
        // poll skips a negative fd, so a pause alone still wakes on the pipe.
        int ready = ::poll(fds, 2, pollTimeout(deadline));
        if (ready < 0 && errno != EINTR)
            return POLLERR;
        if (cancellation.cancelled())
            return -1;
        if (ready == 0)
            return 0;
        if (ready > 0 && fds[0].revents)
            return fds[0].revents;
    }
}

// One connection attempt to one address: 0 when connected, else an errno
// (ETIMEDOUT when the deadline passed, EINTR when cancelled). A sender
// may accept, send and reset before the attempt is looked at: that is a
// connection, whose reset 'resetLater' keeps for after its bytes are read.
// 'unanswered' is the moment to run the patience's onUnanswered at, if it is
// still to run; it is cleared once it has.
int tryConnect(const sockaddr_in& address, std::optional<Clock::time_point> deadline,
               std::optional<Clock::time_point>& unanswered, const ConnectPatience& patience, Descriptor& connected,
               int& resetLater, const Cancellation& cancellation)
{
    Descriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket)
        return errno;
    if (patience.attemptLimit && (!deadline || Clock::now() + *patience.attemptLimit < *deadline))
        deadline = Clock::now() + *patience.attemptLimit;
    int error = 0;
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = errno;
        if (error == EINPROGRESS || error == EINTR) {
            // Until the host is to be called unanswered, then until the deadline.
            int ready = 0;
            if (unanswered && (!deadline || *unanswered < *deadline)) {
                ready = waitFor(socket.get(), POLLOUT, unanswered, cancellation);
                if (ready == 0) {
                    unanswered.reset();
                    if (patience.onUnanswered)
                        patience.onUnanswered();
                }
            }
            if (ready == 0)
                ready = waitFor(socket.get(), POLLOUT, deadline, cancellation);
            if (ready < 0)
                error = EINTR;
            else if (ready == 0)
                error = ETIMEDOUT;
            else {
                socklen_t size = sizeof error;
                if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                    error = errno;
                // A reset before the handshake ends is ECONNREFUSED; these come after it.
                if (error == ECONNRESET || error == EPIPE) {
                    resetLater = error;
                    error = 0;
                }
            }
        }
    }
    if (error)
        return error;
    connected = std::move(socket);
    return 0;
}

// A refusal means the sender isn't listening yet; the others, that it may
// never be reached, and only a front that says so waits them out.
bool worthRetrying(int error, bool unreachableToo)
{
    if (error == ECONNREFUSED)
        return true;
    return unreachableToo && (error == ETIMEDOUT || error == EHOSTUNREACH || error == ENETUNREACH);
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
    using Outcome = ConnectAttempt::Outcome;
    // The senders listen on IPv4 only.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    if (int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); status != 0) {
        ConnectAttempt unresolved{Outcome::Unresolved, {}};
        unresolved.resolverStatus = status;
        unresolved.error = status == EAI_SYSTEM ? errno : 0;
        return unresolved;
    }
    std::vector<sockaddr_in> addresses;
    for (addrinfo* a = found; a; a = a->ai_next)
        addresses.push_back(*reinterpret_cast<const sockaddr_in*>(a->ai_addr));
    ::freeaddrinfo(found);

    std::optional<Clock::time_point> deadline;
    if (wait && waitLimit)
        deadline = Clock::now() + *waitLimit;
    bool retried = false;
    bool toldUnanswered = false;
    for (;;) {
        int lastError = 0;
        for (const sockaddr_in& address : addresses) {
            Descriptor socket;
            int resetLater = 0;
            // Each attempt has its own patience; the notice comes once, until a refusal answers it.
            std::optional<Clock::time_point> unanswered;
            if (patience.unansweredNotice && !toldUnanswered)
                unanswered = Clock::now() + *patience.unansweredNotice;
            lastError = tryConnect(address, deadline, unanswered, patience, socket, resetLater, cancellation);
            if (patience.unansweredNotice && !toldUnanswered && !unanswered)
                toldUnanswered = true;
            if (toldUnanswered && lastError == ECONNREFUSED) {
                toldUnanswered = false;
                if (patience.onAnswered)
                    patience.onAnswered();
            }
            if (lastError == 0)
                return {Outcome::Connected, std::move(socket), resetLater};
            if (lastError == EINTR)
                return {Outcome::Cancelled, {}};
        }
        if (!wait || !worthRetrying(lastError, waitOutUnreachable))
            return {Outcome::Failed, {}, 0, lastError};
        if (!retried && onRetry)
            onRetry();
        retried = true;
        auto pauseEnd = Clock::now() + RetryPause;
        if (deadline && *deadline <= pauseEnd)
            pauseEnd = *deadline;
        if (waitFor(-1, 0, pauseEnd, cancellation) < 0)
            return {Outcome::Cancelled, {}};
        if (deadline && Clock::now() >= *deadline)
            return {Outcome::WaitedTooLong, {}, 0, lastError};
    }
}

Connection::Connection(Descriptor socket, int pendingError, const Cancellation& cancellation)
    : m_socket(std::move(socket)), m_pendingError(pendingError), m_cancellation(cancellation)
{
}

Connection::Read Connection::read(void* buffer, std::size_t size, std::optional<Milliseconds> silence)
{
    using Status = Read::Status;
    std::optional<Clock::time_point> deadline;
    for (;;) {
        // Checked on every pass, so a stream that never pauses can still be cancelled.
        if (m_cancellation.cancelled())
            return {Status::Cancelled};
        ssize_t n = ::recv(m_socket.get(), buffer, size, 0);
        if (n > 0)
            return {Status::Data, std::size_t(n)};
        if (n == 0)
            return m_pendingError ? Read{Status::Broken, 0, m_pendingError} : Read{Status::End};
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return {Status::Broken, 0, errno};
        if (silence && !deadline)
            deadline = Clock::now() + *silence;
        int ready = waitFor(m_socket.get(), POLLIN, deadline, m_cancellation);
        if (ready < 0)
            return {Status::Cancelled};
        if (ready == 0)
            return {Status::Silent};
        // Readable, hung up or in error: the next recv tells which.
    }
}

} // namespace receiver
