// Running the event loop in a test, always bounded: until something has
// happened, for a span, or for a number of passes.
#pragma once

#include <chrono>
#include <functional>

namespace testsupport {

using namespace std::chrono_literals;

// Dispatches events until done() holds; false when within ran out first.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds within = 60s);

// Dispatches events for a span, to let anything pending happen.
void pumpFor(std::chrono::milliseconds span);

// Dispatches events for a number of passes.
void pumpPasses(int passes);

} // namespace testsupport
