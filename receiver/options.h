// The receiver's command line: what it was asked to do, or why it can't be read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace receiver {

struct Options {
    std::string host;
    std::uint16_t port = 0;
    std::string output;                   // "-" is standard output
    bool force = false;                   // replace an existing OUTPUT
    bool keepPartial = false;             // keep what arrived of a failed stream as OUTPUT.partial
    bool quiet = false;                   // no progress, even on a terminal
    bool sha256 = false;                  // print the data's SHA-256 after a whole transfer
    std::string expectSha256;             // lowercase hex: keep OUTPUT only if the data's SHA-256 is this
    bool wait = false;                    // retry the connection while nothing listens
    std::optional<double> waitSeconds;    // unset: wait without a limit
    std::optional<double> silenceSeconds; // --timeout: unset never gives up on a quiet sender

    bool toStandardOutput() const { return output == "-"; }
};

struct ParsedCommandLine {
    enum class Action { Receive, Help, Version, UsageError } action = Action::Receive;
    Options options;
    std::string error; // for UsageError: what was wrong
};

ParsedCommandLine parseCommandLine(int argc, char** argv);

// The --help text.
std::string usageText();

} // namespace receiver
