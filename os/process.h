// Process-wide set-up every program of ours runs first.
#pragma once

namespace os {

// Ignores SIGPIPE (a receiver that closes early, or a closed standard-error
// pipe, must not kill us) and reopens descriptors 0 to 2 on /dev/null when they
// are closed, so that no socket or file can land on descriptor 2 and take traces.
void prepareProcess();

} // namespace os
