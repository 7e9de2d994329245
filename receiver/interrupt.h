// SIGINT, SIGTERM and SIGHUP turned into a cancel of the receive in progress,
// so that an interrupted receiver still cleans up before it ends.
#pragma once

#include "receiver/engine.h"

namespace receiver {

// Installs the handlers (without SA_RESTART, so blocking calls return EINTR);
// each cancels 'cancellation', which must live as long as the process, and
// interruptSignal() then tells which signal it was. Ignores SIGPIPE and
// SIGXFSZ, so that a closed output and a file past the size limit fail as writes.
void catchInterrupts(Cancellation& cancellation);

// The signal that arrived, or 0.
int interruptSignal();

// Ends the process the way the signal would have, now that cleanup is done.
[[noreturn]] void dieOfInterrupt(int signal);

} // namespace receiver
