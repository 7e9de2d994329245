// The error of the last failed call, kept per thread: the system's errno value,
// saved at the failing call because events handled afterwards (a nested loop
// during a wait) may overwrite errno.
#pragma once

namespace os {

int lastError();
void setLastError(int error);

} // namespace os
