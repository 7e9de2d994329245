// Counts, at the layer's send call (the table of system calls), the bytes the
// connection took and the sends that found it full, after which the layer
// waits. The send the table held before still does the work; it is put back
// when the counter's scope ends. One counter at a time.
#pragma once

#include "os/seam.h"
#include "seam_restorer.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <poll.h>
#include <thread>

namespace testsupport {

class SendCounter {
public:
    SendCounter() : m_state(std::make_shared<State>())
    {
        auto before = os::systemCalls().send;
        std::shared_ptr<State> state = m_state;
        os::systemCalls().send = [before, state](int fd, const void* data, std::size_t size, int flags) {
            const ssize_t sent = before(fd, data, size, flags);
            const int saved = errno;
            if (sent > 0)
                state->accepted += std::uint64_t(sent);
            else if (sent < 0 && (saved == EAGAIN || saved == EWOULDBLOCK)) {
                {
                    std::lock_guard held(state->lock);
                    ++state->waits;
                }
                state->changed.notify_all();
            }
            errno = saved;
            return sent;
        };
    }
    ~SendCounter() { release(); }
    SendCounter(const SendCounter&) = delete;
    SendCounter& operator=(const SendCounter&) = delete;

    // Forgets everything counted so far, for the next transfer.
    void reset()
    {
        std::lock_guard held(m_state->lock);
        m_state->accepted = 0;
        m_state->waits = 0;
        m_state->released = false;
    }

    std::uint64_t accepted() const { return m_state->accepted; }
    int waits() const
    {
        std::lock_guard held(m_state->lock);
        return m_state->waits;
    }
    bool senderBlocked() const { return waits() > 0; }

    // Returns once a send has found the connection full, or once release() was
    // called, or after within; true in the first case.
    bool awaitWait(std::chrono::milliseconds within) const
    {
        std::unique_lock held(m_state->lock);
        m_state->changed.wait_for(held, within, [this] { return m_state->waits > 0 || m_state->released; });
        return m_state->waits > 0;
    }

    // Ends every awaitWait: the transfer has returned.
    void release()
    {
        {
            std::lock_guard held(m_state->lock);
            m_state->released = true;
        }
        m_state->changed.notify_all();
    }

    // On a receiver's thread: waits (bounded) until the sender has found the
    // connection full, or needs not (the connection took all streamLength
    // bytes, or fd has the sender's end of stream). True for the former.
    bool waitUntilSenderBlocked(int fd, std::uint64_t streamLength,
                                std::chrono::milliseconds bound = std::chrono::seconds(20)) const
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            if (senderBlocked())
                return true;
            if (accepted() >= streamLength)
                return false;
            // The sender's end of stream waits behind every byte it sent: when
            // it is here, the sender never had to wait.
            pollfd watched{fd, POLLRDHUP, 0};
            if (::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)))
                return senderBlocked();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return senderBlocked();
    }

private:
    struct State {
        std::atomic<std::uint64_t> accepted{0};
        int waits = 0;
        bool released = false;
        std::mutex lock;
        std::condition_variable changed;
    };
    SeamRestorer m_restorer;
    std::shared_ptr<State> m_state;
};

} // namespace testsupport
