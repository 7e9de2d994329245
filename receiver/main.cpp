// filestream-receive: connects to a sender, receives one file stream and
// stores its data. See usageText() and filestream-receive(1).
#include "connection.h"
#include "interrupt.h"
#include "options.h"
#include "output.h"
#include "progress.h"

#include "filestream/filestream.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef FILESTREAM_RECEIVE_VERSION
#define FILESTREAM_RECEIVE_VERSION "unknown"
#endif

namespace {

using namespace receiver;

enum ExitCode {
    Whole = 0,
    ShortOrReset = 1,
    Usage = 2,
    NoConnection = 3,
    TooLong = 4,
    OutputError = 5,
};

// Large reads keep the number of system calls per gigabyte small.
constexpr std::size_t ReadSize = 1 << 20;

void say(const std::string& line)
{
    std::fprintf(stderr, "filestream-receive: %s\n", line.c_str());
}

std::string signalName(int signal)
{
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal);
    }
}

// One transfer, from the connected socket to a committed OUTPUT.
class Transfer {
public:
    Transfer(const Options& options, Output& output, Progress& progress)
        : m_options(options), m_output(output), m_progress(progress)
    {
        if (options.silenceSeconds)
            m_silence = std::chrono::ceil<Milliseconds>(std::chrono::duration<double>(*options.silenceSeconds));
    }

    int run(Connection& connection)
    {
        m_progress.waitingForSender();
        std::uint8_t header[filestream::HeaderWidth];
        std::size_t headerBytes = 0;
        while (headerBytes < sizeof header) {
            auto read = connection.read(header + headerBytes, sizeof header - headerBytes, m_silence);
            if (read.status != Connection::Read::Status::Data)
                return failed(read, "after " + std::to_string(headerBytes) + " of the 4 header bytes");
            headerBytes += read.count;
        }
        m_length = filestream::decodeLength(header);
        m_headerArrived = true;
        m_progress.started(m_length);
        if (!m_output.reserve(m_length))
            return outputFailed();

        std::vector<char> buffer(ReadSize);
        while (m_received < m_length) {
            std::size_t want = std::size_t(std::min<std::uint64_t>(buffer.size(), m_length - m_received));
            auto read = connection.read(buffer.data(), want, m_silence);
            if (read.status != Connection::Read::Status::Data)
                return failed(read, bytesSoFar());
            if (!m_output.write(buffer.data(), read.count))
                return interruptSignal() ? interrupted(interruptSignal()) : outputFailed();
            m_received += read.count;
            m_progress.advanced(m_received);
        }

        // Success needs the sender's close right after the last announced byte.
        char extra;
        auto read = connection.read(&extra, 1, m_silence);
        if (read.status == Connection::Read::Status::Data) {
            m_progress.interrupted();
            say("long stream: the sender sent more than the " + std::to_string(m_length) + " bytes it announced" +
                m_output.discard());
            return TooLong;
        }
        if (read.status != Connection::Read::Status::End)
            return failed(read, "after all " + std::to_string(m_length) + " bytes, before the sender's close");
        if (interruptSignal())
            return interrupted(interruptSignal());
        if (!m_output.commit())
            return interruptSignal() ? interrupted(interruptSignal()) : outputFailed();
        m_progress.finished(m_received);
        return Whole;
    }

private:
    std::string bytesSoFar() const
    {
        if (!m_headerArrived)
            return "before the header arrived";
        return "after " + std::to_string(m_received) + " of " + std::to_string(m_length) + " bytes";
    }

    int failed(const Connection::Read& read, const std::string& when)
    {
        using Status = Connection::Read::Status;
        if (read.status == Status::Interrupted)
            return interrupted(interruptSignal());
        m_progress.interrupted();
        std::string what = read.status == Status::End ? "short stream: the sender closed the connection "
                           : read.status == Status::Silent
                               ? "short stream: nothing arrived for " + formatSeconds(*m_options.silenceSeconds) + " "
                           : read.error == ECONNRESET
                               ? "the connection was reset "
                               : std::string("the connection broke (") + std::strerror(read.error) + ") ";
        say(what + when + m_output.discard());
        return ShortOrReset;
    }

    int outputFailed()
    {
        m_progress.interrupted();
        std::string error = m_output.error();
        say(error + ", " + bytesSoFar() + m_output.discard());
        return OutputError;
    }

    int interrupted(int signal)
    {
        m_progress.interrupted();
        say("stopped by " + signalName(signal) + ", " + bytesSoFar() + m_output.discard());
        dieOfInterrupt(signal);
    }

    static std::string formatSeconds(double seconds)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%g seconds", seconds);
        return text;
    }

    const Options& m_options;
    Output& m_output;
    Progress& m_progress;
    std::optional<Milliseconds> m_silence;
    bool m_headerArrived = false;
    std::uint64_t m_length = 0;
    std::uint64_t m_received = 0;
};

int receive(const Options& options)
{
    if (!catchInterrupts()) {
        say(std::string("cannot set up signal handling: ") + std::strerror(errno));
        return OutputError;
    }
    Progress progress(!options.quiet && ::isatty(STDERR_FILENO));

    Output output(options.output, options.force, options.keepPartial);
    if (!output.ready()) {
        say(output.error() + "; did not connect, nothing received");
        return OutputError;
    }

    std::optional<Milliseconds> waitLimit;
    if (options.waitSeconds)
        waitLimit = std::chrono::ceil<Milliseconds>(std::chrono::duration<double>(*options.waitSeconds));
    std::string where = options.host + " port " + std::to_string(options.port);
    auto attempt =
        connectToSender(options.host, options.port, options.wait, waitLimit, [&] { progress.waitingToConnect(where); });
    switch (attempt.outcome) {
    case ConnectAttempt::Outcome::Connected: break;
    case ConnectAttempt::Outcome::Interrupted:
        progress.interrupted();
        output.discard();
        say("stopped by " + signalName(interruptSignal()) + " before connecting, nothing received");
        dieOfInterrupt(interruptSignal());
    default:
        progress.interrupted();
        output.discard();
        say(attempt.detail + "; nothing received");
        return NoConnection;
    }

    Connection connection(std::move(attempt.socket), attempt.resetAfterConnecting);
    Transfer transfer(options, output, progress);
    return transfer.run(connection);
}

} // namespace

int main(int argc, char** argv)
{
    ParsedCommandLine parsed = parseCommandLine(argc, argv);
    switch (parsed.action) {
    case ParsedCommandLine::Action::Help:
        std::fputs(usageText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? Whole : OutputError;
    case ParsedCommandLine::Action::Version:
        std::printf("filestream-receive %s\n", FILESTREAM_RECEIVE_VERSION);
        return std::fflush(stdout) == 0 ? Whole : OutputError;
    case ParsedCommandLine::Action::UsageError:
        say(parsed.error);
        std::fputs("Try 'filestream-receive --help' for more information.\n", stderr);
        return Usage;
    case ParsedCommandLine::Action::Receive: break;
    }
    return receive(parsed.options);
}
