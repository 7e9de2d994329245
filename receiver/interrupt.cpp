#include "interrupt.h"

#include "descriptor.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace receiver {
namespace {

volatile std::sig_atomic_t caught = 0;
// Open for the rest of the process, as long as the handlers that write to it.
Descriptor wakeRead;
Descriptor wakeWrite;

void onSignal(int signal)
{
    int savedErrno = errno;
    if (!caught)
        caught = signal;
    char byte = 0;
    // Non-blocking: a full pipe already wakes the poll.
    [[maybe_unused]] ssize_t ignored = ::write(wakeWrite.get(), &byte, 1);
    errno = savedErrno;
}

} // namespace

bool catchInterrupts()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    wakeRead.reset(fds[0]);
    wakeWrite.reset(fds[1]);

    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    // A closed standard output shows up as EPIPE from write, reported like any write failure.
    ::signal(SIGPIPE, SIG_IGN);
    return true;
}

int interruptSignal()
{
    return caught;
}

int interruptFd()
{
    return wakeRead.get();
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
