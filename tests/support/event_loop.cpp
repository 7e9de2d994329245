#include "event_loop.h"

#include <QCoreApplication>
#include <thread>

namespace testsupport {

// Leaves the core to a receiver's thread for 'rest' once the events due are dispatched.
static void onePass(std::chrono::microseconds rest = 200us)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents();
    std::this_thread::sleep_for(rest);
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds within)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        onePass();
    }
    return true;
}

void pumpFor(std::chrono::milliseconds span)
{
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end)
        onePass();
}

void pumpPasses(int passes)
{
    // A pass also gives other threads and the network a moment to act.
    for (int i = 0; i < passes; ++i)
        onePass(1ms);
}

} // namespace testsupport
