// Memory as the system gives it to this process.
#pragma once

#include <cstdint>

namespace os {

// What the real memory probe reads: the smallest of the system's available
// memory, the room left under this process's memory control groups, and the
// room left under its address-space limit. Layers ask through
// systemCalls().memoryAvailable, so that a test can say how much there is.
std::uint64_t availableMemory();

} // namespace os
