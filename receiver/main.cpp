// filestream-receive: connects to a sender, receives one file stream and
// stores its data. See usageText() and filestream-receive(1).
#include "messages.h"
#include "options.h"
#include "progress.h"
#include "translation.h"

#include "os/file.h"
#include "receiver/engine.h"
#include "receiver/interrupt.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <variant>

#ifndef FILESTREAM_RECEIVE_VERSION
// Used when the build defines no version of its own; a definition from the build must be a string
// literal, since --version prints it with %s.
#define FILESTREAM_RECEIVE_VERSION "unknown"
#endif

namespace {

using namespace receiver;

// The line is passed as an argument, not as the format, so a percent sign in a file name prints as
// it stands. Standard error leaves standard output free for the data or the digest line.
void say(const std::string& line)
{
    std::fprintf(stderr, "filestream-receive: %s\n", line.c_str());
}

// Puts TEXT on standard output: 0, or the errno of the write that failed.
int print(const std::string& text)
{
    if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0)
        return 0;
    return errno != 0 ? errno : EIO;
}

// The help and the version: a reader who gets neither is told why, as the
// receive tells of its bytes to "-", and the exit status is a failed write's.
int show(const std::string& text)
{
    const int error = print(text);
    if (error == 0)
        return ExitWhole;
    say(format(_("cannot write standard output: %s"), std::strerror(error)));
    return ExitOutputError;
}

// The terminal's progress line, fed by the engine.
class TerminalProgress : public Observer {
public:
    // Keeps a reference to the request, not a copy, so the request must outlive this object.
    TerminalProgress(bool shown, const Request& request) : m_progress(shown), m_request(request) {}

    void waiting() override { m_progress.waitingToConnect(m_request.host, m_request.port); }
    void connected() override { m_progress.waitingForSender(); }
    void started(std::uint64_t length) override { m_progress.started(length); }
    void advanced(std::uint64_t received) override { m_progress.advanced(received); }
    void finished(const Outcome& outcome) override
    {
        if (const Whole* whole = std::get_if<Whole>(&outcome))
            m_progress.finished(whole->bytes);
        else
            m_progress.interrupted();
    }

private:
    Progress m_progress;
    const Request& m_request;
};

// sha256sum's line for one file, which 'sha256sum -c' reads back: a name with
// a backslash or a line break is escaped, and the line then starts with one.
std::string checksumLine(const std::string& digest, const std::string& name)
{
    std::string escaped;
    for (char c : name) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    // Each escape turns one byte into two, so equal sizes mean that nothing was escaped. A
    // three-byte name with a backslash in the middle grows to four, and the line gets its leading
    // backslash.
    return (escaped.size() == name.size() ? "" : "\\") + digest + "  " + escaped + "\n";
}

int receive(const Options& options)
{
    os::Result<std::unique_ptr<Cancellation>> made = Cancellation::create();
    if (!made) {
        say(format(_("cannot set up signal handling: %s"), std::strerror(made.error().code)));
        return ExitOutputError;
    }
    // Lives as long as the process: the signal handlers may use it until the end.
    Cancellation& cancellation = *made->release();
    catchInterrupts(cancellation);

    Request request;
    request.host = options.host;
    request.port = options.port;
    request.output = options.output;
    request.replace = options.force;
    request.keepPartial = options.keepPartial;
    request.wait = options.wait;
    request.waitOutUnreachable = options.wait; // --wait has always waited out a host not yet on the network
    auto milliseconds = [](double seconds) {
        return std::chrono::ceil<Milliseconds>(std::chrono::duration<double>(seconds));
    };
    if (options.waitSeconds)
        request.waitLimit = milliseconds(*options.waitSeconds);
    if (options.silenceSeconds)
        request.silence = milliseconds(*options.silenceSeconds);
    request.sha256 = options.sha256;
    request.expectSha256 = options.expectSha256;

    TerminalProgress progress(!options.quiet && os::isTerminal(os::StandardError).value_or(false), request);
    const Outcome outcome = receiver::receive(request, progress, cancellation);
    if (std::holds_alternative<Cancelled>(outcome)) {
        say(failureMessage(outcome, request, interruptSignal()));
        dieOfInterrupt(interruptSignal());
    }
    const Whole* whole = std::get_if<Whole>(&outcome);
    if (!whole) {
        say(failureMessage(outcome, request, 0));
        return exitCodeOf(outcome);
    }
    if (!options.sha256)
        return ExitWhole;
    const std::string line = checksumLine(whole->sha256, options.output);
    if (options.toStandardOutput()) {
        // With the data on standard output, the digest can't go there too;
        // and a standard error that takes nothing leaves nowhere to say so.
        const bool written = std::fputs(line.c_str(), stderr) >= 0 && std::fflush(stderr) == 0;
        return written ? ExitWhole : ExitOutputError;
    }
    const int error = print(line);
    if (error == 0)
        return ExitWhole;
    // The file is whole and stays: a failed write otherwise means nothing was kept.
    say(format(_n("cannot write standard output: %s; kept the whole file, %llu byte, as %s",
                  "cannot write standard output: %s; kept the whole file, %llu bytes, as %s", whole->bytes),
               std::strerror(error), static_cast<unsigned long long>(whole->bytes), whole->savedAs.c_str()));
    return ExitOutputError;
}

} // namespace

int main(int argc, char** argv)
{
    startTranslation();
    ParsedCommandLine parsed = parseCommandLine(argc, argv);
    switch (parsed.action) {
    case ParsedCommandLine::Action::Help: return show(usageText());
    case ParsedCommandLine::Action::Version: return show("filestream-receive " FILESTREAM_RECEIVE_VERSION "\n");
    case ParsedCommandLine::Action::UsageError:
        say(parsed.error);
        std::fputs(_("Try 'filestream-receive --help' for more information.\n"), stderr);
        return ExitUsage;
    case ParsedCommandLine::Action::Receive: break;
    }
    return receive(parsed.options);
}
