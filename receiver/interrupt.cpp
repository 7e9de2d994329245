#include "receiver/interrupt.h"

#include <csignal>
#include <cstdlib>
#include <initializer_list>

namespace receiver {
namespace {

volatile std::sig_atomic_t caught = 0;
Cancellation* cancelled = nullptr;

void onSignal(int signal)
{
    if (!caught)
        caught = signal;
    // Safe here: cancel() only stores a pointer and writes to a pipe (and keeps errno).
    cancelled->cancel();
}

} // namespace

void catchInterrupts(Cancellation& cancellation)
{
    cancelled = &cancellation;
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    // A closed standard output shows up as EPIPE from write, and a file that
    // may grow no further (ulimit -f) as EFBIG, each reported like any write
    // failure: the receive still cleans up instead of being ended mid-write.
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
}

int interruptSignal()
{
    return caught;
}

void dieOfInterrupt(int signal)
{
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    std::_Exit(128 + signal);
}

} // namespace receiver
