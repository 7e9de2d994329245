// The process: the set-up every program of ours runs first, and where its
// executable is.
#pragma once

#include "os/error.h"

#include <cstdint>
#include <string>

namespace os {

// Ignores SIGPIPE (a receiver that closes early, or a closed standard-error
// pipe, must not kill us) and reopens descriptors 0 to 2 on /dev/null when they
// are closed, so that no socket or file can land on descriptor 2 and take traces.
void prepareProcess();

// The full path of the running program's executable (readlink of /proc/self/exe).
Result<std::string> executablePath();

// The process's file mode mask, read without changing it where the system
// allows (Linux since 4.7, /proc/self/status), so that no other thread creates
// a file meanwhile with none; elsewhere umask(2) reads it by setting it and
// back. It can't fail.
unsigned fileModeMask();

// The cores this process may run on (sched_getaffinity, through
// systemCalls().coresAllowed, so that a test can say how many there are).
Result<int> coresAllowed();

// The machine's memory in bytes ("sysinfo").
Result<std::uint64_t> physicalMemory();

// Runs the calling thread only when nothing else wants the processor
// (pthread_setschedparam with SCHED_IDLE).
Result<void> runThisThreadWhenIdle();

} // namespace os
