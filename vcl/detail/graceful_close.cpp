#include "vcl/detail/graceful_close.h"

#include "os/net.h"
#include "os/seam.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace vcl::detail {

namespace {

using Clock = std::chrono::steady_clock;

// The most of what a receiver sent that one look discards.
constexpr std::size_t MostDrained = std::size_t(1) << 20;

// For a connection whose sending side has ended: drops what the peer sent, and
// tells whether closing it can no longer cost the peer a byte: every byte and
// the end of the stream are acknowledged, or the peer has ended or broken the
// connection. A socket closed with unread bytes answers the peer with a reset
// and drops what it still had to deliver.
// A connection the system can't read or look at any more (reset, or no
// connection at all) has nothing left to lose either.
bool closingLosesNothing(int fd)
{
    const os::Result<bool> ended = os::discardReceived(fd, MostDrained);
    if (!ended || *ended)
        return true;
    const os::Result<std::size_t> unacknowledged = os::unacknowledgedBytes(fd);
    return !unacknowledged || *unacknowledged == 0;
}

// Bytes still to be acknowledged, as far as the system can tell: none when it can't.
long stillUnacknowledged(int fd)
{
    return long(os::unacknowledgedBytes(fd).value_or(0));
}

// How often held connections are looked at: soon after they end, then less and
// less often while a receiver keeps one waiting.
constexpr std::chrono::milliseconds FirstCheck{10};
constexpr std::chrono::milliseconds LatestCheck{1000};

struct Held {
    os::Fd handle;
    long unacknowledged;          // at the last look
    Clock::time_point progressed; // when that count last fell, or when it was held
};

// Bytes the receiver sends are never read, and once a socket is closed the
// system answers any that arrive with a reset, dropping what it still had to
// deliver. So an ended connection stays open here, its incoming bytes
// discarded, until closing it loses nothing, or until its receiver has shown
// for too long that it won't take the rest.
class EndedConnections {
public:
    static EndedConnections& instance()
    {
        // Made once and kept for the life of the process: at exit the system
        // goes on delivering what is queued.
        static EndedConnections* ended = new EndedConnections;
        return *ended;
    }

    void hold(os::Fd handle)
    {
        if (m_held.size() >= std::size_t(MostHeld))
            letGoLongestStalled();
        long unacknowledged = stillUnacknowledged(handle.get());
        m_held.push_back({std::move(handle), unacknowledged, os::systemCalls().monotonicNow()});
        m_timer.start(FirstCheck);
    }

private:
    EndedConnections()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { check(); });
    }

    void check()
    {
        const auto limit = StalledReceiverLimit;
        const auto now = os::systemCalls().monotonicNow();
        std::erase_if(m_held, [&](Held& held) {
            if (closingLosesNothing(held.handle.get()))
                return true;
            long unacknowledged = stillUnacknowledged(held.handle.get());
            if (unacknowledged < held.unacknowledged) {
                held.unacknowledged = unacknowledged;
                held.progressed = now;
                return false;
            }
            if (now - held.progressed < limit)
                return false;
            letGo(held);
            return true;
        });
        if (m_held.empty()) {
            m_timer.stop();
            return;
        }
        const auto slowest =
            std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(limit), FirstCheck, LatestCheck);
        m_timer.setInterval(std::min(m_timer.intervalAsDuration() * 2, slowest));
    }

    void letGoLongestStalled()
    {
        auto longest = std::min_element(m_held.begin(), m_held.end(),
                                        [](const Held& a, const Held& b) { return a.progressed < b.progressed; });
        letGo(*longest);
        m_held.erase(longest);
    }

    // A plain close, never a reset: what the receiver sent is drained first.
    static void letGo(Held& held)
    {
        (void)os::discardReceived(held.handle.get(), MostDrained);
        held.handle.reset();
    }

    std::vector<Held> m_held;
    QTimer m_timer;
};

} // namespace

void closeGracefully(os::Fd& handle)
{
    if (!handle)
        return;
    // A connection that can't end its sending side is broken: closing it loses nothing more.
    (void)os::shutdownSending(handle.get());
    if (closingLosesNothing(handle.get()))
        handle.reset();
    else
        EndedConnections::instance().hold(std::move(handle));
}

} // namespace vcl::detail
