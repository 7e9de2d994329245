/*
 * Turns the argument vector into one result that says whether to receive, show help, show the
 * version or report a usage error. Options are read first in a single getopt_long loop, with the
 * number parsers refusing bad values. Then the two operands are taken, and the checks that need
 * both options and operands follow. The first problem found ends the parse with its message, so a
 * result whose action is still Receive has passed every check here. The parse works on getopt's
 * global state, so two threads must not run it at once.
 */
#include "options.h"

#include "filestream/filestream.h"
#include "receiver/engine.h"
#include "translation.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <getopt.h>
#include <string>
#include <vector>

namespace receiver {
namespace {

// A number of seconds: positive, finite, and small enough to count in milliseconds.
std::optional<double> parseSeconds(const char* text)
{
    if (!text || !*text)
        return std::nullopt;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a stale value would
    // make a good number look bad.
    errno = 0;
    double value = std::strtod(text, &end);
    // A non-zero *end means text was left over, so "5s" is refused while "2.5" passes. NaN
    // compares false with everything and would slip past both range tests, hence isfinite.
    if (errno || *end || !std::isfinite(value) || value <= 0 || value > LongestLimitSeconds)
        return std::nullopt;
    return value;
}

std::optional<std::uint16_t> parsePort(const char* text)
{
    // strtoul itself would skip leading blanks and accept a sign, wrapping "-1" round to a huge
    // value. Requiring a digit first rules out both, and the empty string too.
    if (!text || *text < '0' || *text > '9')
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    unsigned long value = std::strtoul(text, &end, 10);
    if (errno || *end || value < 1 || value > 65535)
        return std::nullopt;
    return std::uint16_t(value);
}

// Return values for options without a short letter. They start at 256, above any character code,
// so they can't collide with 'p' or ':' in the switch.
enum LongOnly { KeepPartial = 256, Wait, Timeout, Sha256, ExpectSha256 };

} // namespace

// Reads left to right, so --help or --version ends the parse at once, without operands and
// whatever follows it, while an error before it wins.
ParsedCommandLine parseCommandLine(int argc, char** argv)
{
    ParsedCommandLine parsed;
    // A reference into the result: whatever is set through it is already in what gets returned.
    Options& options = parsed.options;
    options.port = filestream::ListeningPort;
    auto usageError = [&](std::string message) {
        parsed.action = ParsedCommandLine::Action::UsageError;
        parsed.error = std::move(message);
        return parsed;
    };

    // With a null flag field, getopt_long returns the last field, so --port and -p reach the same
    // case. The all-zero entry ends the table.
    static const option longOptions[] = {
        {"port", required_argument, nullptr, 'p'},
        {"force", no_argument, nullptr, 'f'},
        {"keep-partial", no_argument, nullptr, KeepPartial},
        {"wait", optional_argument, nullptr, Wait},
        {"timeout", required_argument, nullptr, Timeout},
        {"sha256", no_argument, nullptr, Sha256},
        {"expect-sha256", required_argument, nullptr, ExpectSha256},
        {"quiet", no_argument, nullptr, 'q'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    // getopt keeps its place in globals: start afresh, and report errors ourselves.
    optind = 0;
    opterr = 0;
    bool portGiven = false;
    int option;
    // The leading ':' makes a missing value come back as ':' rather than '?', which lets the two
    // errors have different messages.
    while ((option = ::getopt_long(argc, argv, ":p:fqhV", longOptions, nullptr)) != -1) {
        switch (option) {
        case 'p':
            if (auto port = parsePort(optarg)) {
                options.port = *port;
                portGiven = true;
            } else
                return usageError(format(_("not a port number (1 to 65535): %s"), optarg));
            break;
        case 'f': options.force = true; break;
        case 'q': options.quiet = true; break;
        case KeepPartial: options.keepPartial = true; break;
        case Sha256: options.sha256 = true; break;
        case ExpectSha256:
            if (auto hex = parseSha256(optarg))
                options.expectSha256 = *hex;
            else
                return usageError(format(_("not a SHA-256 (64 hexadecimal digits) for --expect-sha256: %s"), optarg));
            break;
        case Wait:
            options.wait = true;
            // An optional value counts only when joined by '='. In "--wait 5" optarg is null and
            // the 5 becomes an operand; "--wait=" gives an empty value, which is refused.
            if (optarg) {
                options.waitSeconds = parseSeconds(optarg);
                if (!options.waitSeconds)
                    return usageError(format(_("not a number of seconds for --wait: %s"), optarg));
            }
            break;
        case Timeout:
            options.silenceSeconds = parseSeconds(optarg);
            // An unset value also stands for "no limit", so a refused number must stop here or it
            // would silently mean waiting for ever.
            if (!options.silenceSeconds)
                return usageError(format(_("not a number of seconds for --timeout: %s"), optarg));
            break;
        case 'h': parsed.action = ParsedCommandLine::Action::Help; return parsed;
        case 'V': parsed.action = ParsedCommandLine::Action::Version; return parsed;
        case ':': return usageError(format(_("option needs a value: %s"), argv[optind - 1]));
        default: return usageError(format(_("unknown option: %s"), argv[optind - 1]));
        }
    }
    // getopt_long normally moves operands behind the options as it goes, so options may also
    // follow HOST and OUTPUT. This holds only once the loop has finished.
    std::vector<std::string> operands(argv + optind, argv + argc);
    if (operands.size() != 2)
        return usageError(operands.size() < 2 ? _("HOST and OUTPUT are needed") : _("too many operands"));
    // "HOST:PORT" as the window reads it; --port may say the same port again.
    const SenderText sender = parseSender(operands[0]);
    if (sender.kind == SenderText::Kind::BadPort)
        return usageError(format(_("not a port number (1 to 65535) after the colon: %s"), operands[0].c_str()));
    // portGiven keeps the default port from counting as a conflict: HOST:9000 alone is fine, as it
    // is with --port=9000, but --port=9001 beside it is refused.
    if (sender.port && portGiven && *sender.port != options.port)
        return usageError(format(_("%s names port %u, and --port names %u: give the port once"), operands[0].c_str(),
                                 unsigned(*sender.port), unsigned(options.port)));
    if (sender.port)
        options.port = *sender.port;
    options.host = sender.host;
    options.output = operands[1];
    // An empty argument still counts as an operand, so the check for two doesn't catch it.
    if (options.host.empty() || options.output.empty())
        return usageError(_("HOST and OUTPUT must not be empty"));
    // Can be judged only now that OUTPUT is known, since the option may come before it.
    if (options.keepPartial && options.toStandardOutput())
        return usageError(_("--keep-partial needs an OUTPUT file, not standard output"));
    return parsed;
}

// The default port, the option list and the exit codes are written out by hand here, so a change
// to ListeningPort, longOptions or ExitCode has to be repeated in this text.
std::string usageText()
{
    // TRANSLATORS: the option names, HOST, OUTPUT, PORT, SECONDS and HEX stay as
    // they are; keep each option's description lined up under the others.
    return std::string(
               _("Usage: filestream-receive [OPTIONS] HOST OUTPUT\n"
                 "Receives one file stream from a sender listening on HOST and stores its data in OUTPUT\n"
                 "('-' writes it to standard output). OUTPUT appears only once the whole file has arrived.\n")) +
           "\n" +
           _("  -p, --port=PORT       the sender's TCP port (default 8686)\n"
             "      --wait[=SECONDS]  keep trying to connect until a sender listens (without a value:\n"
             "                        until interrupted)\n"
             "      --timeout=SECONDS give up when nothing arrives for this long (a short stream)\n"
             "  -f, --force           replace an existing OUTPUT\n"
             "      --keep-partial    keep what arrived of a failed transfer as OUTPUT.partial\n"
             "      --sha256          print the SHA-256 of the data received, as sha256sum does\n"
             "                        (on standard error when OUTPUT is '-')\n"
             "      --expect-sha256=HEX  keep OUTPUT only if the data's SHA-256 is HEX (sha256sum's\n"
             "                        whole line is taken too); else keep nothing and exit with 6\n"
             "  -q, --quiet           no progress on the terminal\n"
             "  -h, --help            show this help and exit\n"
             "  -V, --version         show the version and exit\n") +
           "\n" +
           _("HOST is a name or an IPv4 address, and may end in :PORT instead of --port.\n"
             "Exit status: 0 the whole file arrived; 1 short stream or reset; 2 usage error;\n"
             "3 no connection; 4 the stream was longer than announced; 5 local output error\n"
             "(OUTPUT exists, no space, a write failed); 6 the data's SHA-256 was not the one\n"
             "--expect-sha256 gave.\n") +
           "\n" +
           _("To check the bytes, run 'sha256sum FILE' on the sender and compare its digest with the\n"
             "line --sha256 prints; or save that line and run 'sha256sum -c' on it beside FILE there.\n");
}

} // namespace receiver
