// filestream-receive: connects to a sender, receives one file stream and
// stores its data. See usageText() and filestream-receive(1).
#include "messages.h"
#include "options.h"
#include "progress.h"
#include "translation.h"

#include "os/file.h"
#include "receiver/engine.h"
#include "receiver/interrupt.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <variant>

#ifndef FILESTREAM_RECEIVE_VERSION
#define FILESTREAM_RECEIVE_VERSION "unknown"
#endif

namespace {

using namespace receiver;

void say(const std::string& line)
{
    std::fprintf(stderr, "filestream-receive: %s\n", line.c_str());
}

// The terminal's progress line, fed by the engine.
class TerminalProgress : public Observer {
public:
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
    if (options.sha256) {
        // With the data on standard output, the digest can't go there too.
        std::FILE* stream = options.toStandardOutput() ? stderr : stdout;
        std::fputs(checksumLine(whole->sha256, options.output).c_str(), stream);
        if (std::fflush(stream) != 0)
            return ExitOutputError;
    }
    return ExitWhole;
}

} // namespace

int main(int argc, char** argv)
{
    startTranslation();
    ParsedCommandLine parsed = parseCommandLine(argc, argv);
    switch (parsed.action) {
    case ParsedCommandLine::Action::Help:
        std::fputs(usageText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? ExitWhole : ExitOutputError;
    case ParsedCommandLine::Action::Version:
        std::printf("filestream-receive %s\n", FILESTREAM_RECEIVE_VERSION);
        return std::fflush(stdout) == 0 ? ExitWhole : ExitOutputError;
    case ParsedCommandLine::Action::UsageError:
        say(parsed.error);
        std::fputs(_("Try 'filestream-receive --help' for more information.\n"), stderr);
        return ExitUsage;
    case ParsedCommandLine::Action::Receive: break;
    }
    return receive(parsed.options);
}
