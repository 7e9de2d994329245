// Running the event loop in the layer's tests, always bounded: until something
// has happened, or for a number of passes.
#pragma once

#include <QCoreApplication>
#include <chrono>
#include <thread>

namespace eventloop {

using namespace std::chrono_literals;

// Runs the event loop until done() holds or within has passed; false on the latter.
template <class Done>
bool pumpUntil(Done done, std::chrono::milliseconds within = 20s)
{
    auto deadline = std::chrono::steady_clock::now() + within;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Runs the event loop for a number of passes, to let anything pending happen.
inline void pumpPasses(int passes)
{
    for (int i = 0; i < passes; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(1ms);
    }
}

} // namespace eventloop
