// The process: the set-up every program of ours runs first, and where its
// executable is.
#pragma once

#include "os/error.h"

#include <string>

namespace os {

// Ignores SIGPIPE (a receiver that closes early, or a closed standard-error
// pipe, must not kill us) and reopens descriptors 0 to 2 on /dev/null when they
// are closed, so that no socket or file can land on descriptor 2 and take traces.
void prepareProcess();

// The full path of the running program's executable (readlink of /proc/self/exe).
Result<std::string> executablePath();

} // namespace os
