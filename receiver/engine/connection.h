// The receiver's side of one TCP connection to a sender: finding the sender
// (waiting for it to listen, if asked), then reading with a limit on silence.
// It only ever reads: a byte sent back, or a half-close, could make the sender
// see a reset or drop the connection as gone.
#pragma once

#include "receiver/engine.h"

#include "os/error.h"
#include "os/fd.h"
#include "os/net.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace receiver {

struct Connected {
    os::Fd socket;
    // A reset that came before the connection was first looked at: reported
    // once the bytes that arrived before it are read.
    std::optional<os::Error> resetAfterConnecting;
};
// The connection, or how the receive ended without one (a NoConnection's
// last attempt is ETIMEDOUT when the wait ran out inside it).
using ConnectAttempt = std::variant<Connected, Unresolved, NoConnection, Cancelled>;

// How long one attempt may go without an answer (see Request).
struct ConnectPatience {
    std::optional<Milliseconds> unansweredNotice; // then onUnanswered runs (again only after onAnswered)
    std::optional<Milliseconds> attemptLimit;     // then the attempt fails with ETIMEDOUT
    std::function<void()> onUnanswered = {};
    std::function<void()> onAnswered = {}; // a refusal after onUnanswered
};

// Resolves host as IPv4 and connects. With wait, refusals (and, with
// waitOutUnreachable, unreachable hosts and networks and timeouts) are
// retried after a short pause until 'waitLimit' (unset: no limit);
// 'onRetry' runs once, before the first pause. A cancel ends it at once.
ConnectAttempt connectToSender(const std::string& host, std::uint16_t port, bool wait, bool waitOutUnreachable,
                               std::optional<Milliseconds> waitLimit, const std::function<void()>& onRetry,
                               const ConnectPatience& patience, const Cancellation& cancellation);

// How one read ended: bytes, the sender's close, the silence limit, a cancel,
// or the Error that broke the connection.
struct Arrived {
    std::size_t count;
};
struct StreamEnded {};
struct Quiet {};
struct Stopped {};
using Read = std::variant<Arrived, StreamEnded, Quiet, Stopped, os::Error>;

class Connection {
public:
    Connection(Connected connected, const Cancellation& cancellation);

    // Waits for bytes, at most 'silence' (unset: without a limit), or for a
    // cancel; returns what came first.
    Read read(void* buffer, std::size_t size, std::optional<Milliseconds> silence);

private:
    os::Fd m_socket;
    std::optional<os::Error> m_pendingError;
    const Cancellation& m_cancellation;
};

} // namespace receiver
