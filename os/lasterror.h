// The last error both frameworks keep per thread: the system's errno value of
// the last call of theirs that failed. Kept at the failing call, because events
// handled afterwards (a nested loop during a wait) may overwrite errno.
#pragma once

#include <cstdint>

std::uint32_t GetLastError();
void SetLastError(std::uint32_t error);
