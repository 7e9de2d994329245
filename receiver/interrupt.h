// SIGINT, SIGTERM and SIGHUP turned into something the receiver can wait on:
// a flag to check between steps and a descriptor to poll alongside the socket,
// so that an interrupted receiver still cleans up before it ends.
#pragma once

namespace receiver {

// Installs the handlers (without SA_RESTART, so blocking calls return EINTR).
// Returns false when the pipe behind them cannot be made.
bool catchInterrupts();

// The signal that arrived, or 0.
int interruptSignal();

// Readable once a signal has arrived: poll it with whatever the receiver waits on.
int interruptFd();

// Ends the process the way the signal would have, now that cleanup is done.
[[noreturn]] void dieOfInterrupt(int signal);

} // namespace receiver
