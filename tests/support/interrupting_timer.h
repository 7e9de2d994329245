// A real signal, taken by a handler installed without SA_RESTART, sent to the
// calling thread every few milliseconds for as long as the object lives: a
// system call this thread is blocked in fails with EINTR, as it does in a
// program that handles a timer or a child's end.
#pragma once

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <stdexcept>
#include <unistd.h>

#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

namespace testsupport {

class InterruptingTimer {
public:
    explicit InterruptingTimer(std::chrono::microseconds every = std::chrono::milliseconds(2))
    {
        taken() = 0;
        struct sigaction action{};
        action.sa_handler = [](int) { ++taken(); };
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART: a blocked call is interrupted, not resumed
        if (::sigaction(SIGALRM, &action, &m_saved) != 0)
            throw std::runtime_error("sigaction");
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = SIGALRM;
        event.sigev_notify_thread_id = ::gettid();
        if (::timer_create(CLOCK_MONOTONIC, &event, &m_timer) != 0)
            throw std::runtime_error("timer_create");
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(every);
        const timespec period{time_t(seconds.count()), long((every - seconds).count() * 1000)};
        const itimerspec schedule{period, period};
        ::timer_settime(m_timer, 0, &schedule, nullptr);
    }
    ~InterruptingTimer()
    {
        ::timer_delete(m_timer);
        ::sigaction(SIGALRM, &m_saved, nullptr);
    }
    InterruptingTimer(const InterruptingTimer&) = delete;
    InterruptingTimer& operator=(const InterruptingTimer&) = delete;

    // Signals the handler has taken so far.
    static int signalsTaken() { return taken(); }

private:
    static std::atomic<int>& taken()
    {
        static std::atomic<int> count{0};
        return count;
    }

    timer_t m_timer{};
    struct sigaction m_saved{};
};

} // namespace testsupport
