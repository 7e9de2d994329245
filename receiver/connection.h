// The receiver's side of one TCP connection to a sender: finding the sender
// (waiting for it to listen, if asked), then reading with a limit on silence.
// It only ever reads: a byte sent back, or a half-close, could make the sender
// see a reset or drop the connection as gone.
#pragma once

#include "descriptor.h"
#include "engine.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace receiver {

struct ConnectAttempt {
    enum class Outcome { Connected, Unresolved, Failed, WaitedTooLong, Cancelled } outcome;
    Descriptor socket;            // when Connected
    int resetAfterConnecting = 0; // the error of a connection reset before it was looked at
    int error = 0;                // for Failed and WaitedTooLong: the last attempt's errno; Unresolved: see below
    int resolverStatus = 0;       // for Unresolved: getaddrinfo's status (EAI_SYSTEM: the errno is in error)
};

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

class Connection {
public:
    // 'pendingError' is reported once the bytes that arrived before it are read.
    Connection(Descriptor socket, int pendingError, const Cancellation& cancellation);

    struct Read {
        enum class Status { Data, End, Broken, Silent, Cancelled } status;
        std::size_t count = 0;
        int error = 0; // for Broken: errno
    };

    // Waits for bytes, at most 'silence' (unset: without a limit), or for a
    // cancel; returns what came first.
    Read read(void* buffer, std::size_t size, std::optional<Milliseconds> silence);

private:
    Descriptor m_socket;
    int m_pendingError;
    const Cancellation& m_cancellation;
};

} // namespace receiver
