// The command's words for what the engine found, one sentence a message,
// in its user's language (each format goes through _()).
#pragma once

#include "receiver/engine.h"

#include <string>

namespace receiver {

// The line the command prints when a receive did not end whole, without its
// "filestream-receive: " prefix, e.g. "short stream: the sender closed the
// connection after 5 of 9 bytes". It names what was left behind, if anything
// was. 'signal' is the signal that stopped the receive, or 0.
std::string failureMessage(const Outcome& outcome, const Request& request, int signal);

// The command's exit code for how a receive ended (filestream-receive(1)).
int exitCodeOf(const Outcome& outcome);

// The exit codes of the command, as its manual page lists them.
enum ExitCode {
    ExitWhole = 0,
    ExitShortOrReset = 1,
    ExitUsage = 2,
    ExitNoConnection = 3,
    ExitTooLong = 4,
    ExitOutputError = 5,
    ExitDigestMismatch = 6,
};

} // namespace receiver
