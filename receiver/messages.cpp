/*
 * Turns the outcome of a receive into the sentence the user reads and into the exit status of the
 * process. Both public functions visit the same variant. The wording is assembled from fragments
 * made by the helpers: what failed, how far the stream had come, and what was kept of it.
 * Fragments are joined by plain "%s", so each must bring or omit its own punctuation to suit the
 * sentence around it. No state is kept here, and the signal that stopped a receive comes in as an
 * argument.
 */
#include "messages.h"

#include "translation.h"

#include "filestream/filestream.h"

#include "os/net.h"

#include <algorithm>
#include <cstring>
#include <signal.h>
#include <variant>

namespace receiver {
namespace {

using ull = unsigned long long;

const char* systemText(const os::Error& error)
{
    return std::strerror(error.code);
}

std::string afterOf(const StreamPosition& at)
{
    // The plural form follows the announced total, not what arrived: "after 1 of 5 bytes", but
    // "after 0 of 1 byte". Both callers have already handled a missing length, so the 0 is only a
    // fallback.
    const std::uint64_t announced = at.announced.value_or(0);
    return format(_n("after %llu of %llu byte", "after %llu of %llu bytes", announced), ull(at.received),
                  ull(announced));
}

// Where in the stream a failed read left off.
std::string whenTheReadFailed(const StreamPosition& at)
{
    // Without an announced length the header is still incomplete, so the position is counted in
    // header bytes. This test must stay first, because the next one dereferences the length.
    if (!at.announced)
        return format(_("after %zu of the %zu header bytes"), at.headerBytes, std::size_t(filestream::HeaderWidth));
    // All the data is in and only the close is missing. "After 5 of 5 bytes" would hide what went
    // wrong, so the missing close is named. An announced length of 0 also ends here.
    if (at.received == *at.announced)
        return format(_n("after all %llu byte, before the sender's close",
                         "after all %llu bytes, before the sender's close", at.received),
                      ull(at.received));
    return afterOf(at);
}

// How far the stream had come when the file or a signal stopped it.
std::string soFar(const StreamPosition& at)
{
    // Unlike whenTheReadFailed(), this has no case for a stream whose bytes are all in: the
    // sender's close is not what failed, so "after 5 of 5 bytes" is right.
    if (!at.announced)
        return _("before the header arrived");
    return afterOf(at);
}

// What became of the part that arrived, when it was to be kept: added to the line.
std::string partialNote(const Partial& partial)
{
    // The note opens with "; " so that it can follow a sentence directly. When neither alternative
    // is held it is empty and leaves that sentence as it was.
    if (const KeptPartial* kept = std::get_if<KeptPartial>(&partial))
        return format(_n("; kept the %llu byte in %s", "; kept the %llu bytes in %s", kept->bytes), ull(kept->bytes),
                      kept->path.c_str());
    if (const PartialNotKept* notKept = std::get_if<PartialNotKept>(&partial))
        return format(_("; could not keep them as %s: %s"), notKept->path.c_str(), systemText(notKept->error));
    return {};
}

// A limit the user gave, which may have a fraction ("1.5 seconds"). The
// forms of a language are chosen for whole counts: a fraction takes the form
// of the whole count above it, and never the form of one ("0.5 seconds").
std::string seconds(Milliseconds duration)
{
    const long long milliseconds = duration.count();
    // 1000 ms gives 1 and "1 second"; 1500 gives 2 and "1.5 seconds"; 2500 gives 3. For 500 the
    // division yields 0 + 1, and the minimum of 2 keeps it from taking the singular.
    const unsigned long long count =
        milliseconds % 1000 == 0 ? milliseconds / 1000 : std::max(2LL, milliseconds / 1000 + 1);
    // %g drops trailing zeros, so 2000 ms prints as "2" and 1500 ms as "1.5".
    return format(_n("%g second", "%g seconds", count), double(milliseconds) / 1000);
}

// Meant for a check that refused the host: Fine falls through to an empty string. The switch has
// no default, so a compiler that warns about unhandled enumerators can point out a new Kind.
std::string hostRefusal(const HostCheck& check, const Request& request)
{
    switch (check.kind) {
    case HostCheck::Kind::Empty: return _("HOST is empty; did not connect, nothing received");
    case HostCheck::Kind::IPv6:
        return format(_("%s is an IPv6 address; the senders listen on IPv4 only; did not connect, nothing received"),
                      request.host.c_str());
    // An octal reading turns a part written 010 into 8, which is another host. The message
    // therefore offers the spelling in check.corrected and leaves the decision to the user.
    case HostCheck::Kind::LeadingZero:
        return format(_("%s has a part with a leading zero, which the system would read as an octal number; write %s "
                        "if that is meant; did not connect, nothing received"),
                      request.host.c_str(), check.corrected.c_str());
    case HostCheck::Kind::Fine: break;
    }
    return {};
}

std::string outputRefusal(const OutputCheck& check, const Request& request)
{
    const char* path = request.output.c_str();
    const char* folder = check.folder.c_str();
    switch (check.kind) {
    case OutputCheck::Kind::NotAFileName:
        return format(_("%s names a folder, not a file; did not connect, nothing received"), path);
    case OutputCheck::Kind::IsFolder: return format(_("%s is a folder; did not connect, nothing received"), path);
    case OutputCheck::Kind::IsSymlink:
        return format(_("%s is a symbolic link; did not connect, nothing received"), path);
    case OutputCheck::Kind::Exists:
        return format(_("%s exists (--force replaces it); did not connect, nothing received"), path);
    // Both kinds share one sentence; the system's text for check.error is what tells them apart.
    case OutputCheck::Kind::FolderMissing:
    case OutputCheck::Kind::FolderNotWritable:
        return format(_("cannot create a file in %s: %s; did not connect, nothing received"), folder,
                      systemText(check.error));
    // Length and limit are both in bytes, so a name with multibyte characters can be refused
    // although it looks short. The plural form follows the length of the name, not the limit.
    case OutputCheck::Kind::NameTooLong:
        return format(_n("the name of %s is %zu byte long; the file system of %s takes at most %zu; did not "
                         "connect, nothing received",
                         "the name of %s is %zu bytes long; the file system of %s takes at most %zu; did not "
                         "connect, nothing received",
                         check.nameBytes),
                      path, check.nameBytes, folder, check.nameLimit);
    case OutputCheck::Kind::Fine: break;
    }
    return {};
}

// What failed of the file, for a line that goes on to say how far the stream came.
std::string writeProblem(const CannotWrite& failed)
{
    const char* path = failed.path.c_str();
    switch (failed.step) {
    case WriteStep::Write:
    case WriteStep::Sync:
        // An empty path stands for standard output, which has no name to print.
        if (failed.path.empty())
            return format(_("cannot write standard output: %s"), systemText(failed.error));
        return format(_("cannot write %s: %s"), path, systemText(failed.error));
    case WriteStep::SetMode: return format(_("cannot set the mode of %s: %s"), path, systemText(failed.error));
    case WriteStep::Name: return format(_("cannot name the file %s: %s"), path, systemText(failed.error));
    // Another file now has the name, so the sentence is complete without the system's error text.
    case WriteStep::Taken: return format(_("%s appeared while receiving; left it alone"), path);
    }
    return {};
}

// 0 means that no signal was recorded. The named cases are the ones catchInterrupts() installs a
// handler for. Their names are passed as arguments, so one translated string serves all three and
// the names stay untranslated.
std::string stoppedBy(int signal)
{
    switch (signal) {
    case 0: return _("cancelled");
    case SIGINT: return format(_("stopped by %s"), "SIGINT");
    case SIGTERM: return format(_("stopped by %s"), "SIGTERM");
    case SIGHUP: return format(_("stopped by %s"), "SIGHUP");
    default: return _("stopped by a signal");
    }
}

} // namespace

// Each alternative has its own wording and there is no catch-all, so adding one to Outcome stops
// the build until it gets a sentence here. Whole yields an empty string, as it is no failure.
// 'signal' matters for Cancelled alone; the others ignore it.
std::string failureMessage(const Outcome& outcome, const Request& request, int signal)
{
    return std::visit(
        Wording{
            [](const Whole&) { return std::string(); },
            [](const Short& end) {
                // No space stands before the last "%s", since the note brings its own "; ". With 3
                // of 10 bytes in and kept, the line ends "after 3 of 10 bytes; kept the 3 bytes
                // in" and the path. The temporary strings behind c_str() live until format() has
                // returned.
                return format(_("short stream: the sender closed the connection %s%s"),
                              whenTheReadFailed(end.at).c_str(), partialNote(end.partial).c_str());
            },
            [](const Silent& end) {
                return format(_("short stream: nothing arrived for %s %s%s"), seconds(end.limit).c_str(),
                              whenTheReadFailed(end.at).c_str(), partialNote(end.partial).c_str());
            },
            [](const Reset& end) {
                return format(_("the connection was reset %s%s"), whenTheReadFailed(end.at).c_str(),
                              partialNote(end.partial).c_str());
            },
            [](const Broken& end) {
                return format(_("the connection broke (%s) %s%s"), systemText(end.error),
                              whenTheReadFailed(end.at).c_str(), partialNote(end.partial).c_str());
            },
            [](const Long& end) {
                return format(_n("long stream: the sender sent more than the %llu byte it announced%s",
                                 "long stream: the sender sent more than the %llu bytes it announced%s", end.announced),
                              ull(end.announced), partialNote(end.partial).c_str());
            },
            [](const DigestMismatch& end) {
                return format(_n("the SHA-256 of the %llu byte is %s, not the expected %s; nothing kept%s",
                                 "the SHA-256 of the %llu bytes is %s, not the expected %s; nothing kept%s", end.bytes),
                              ull(end.bytes), end.sha256.c_str(), end.expected.c_str(),
                              partialNote(end.partial).c_str());
            },
            [&](const Unresolved& end) {
                // The reason is either a system error or the resolver's own refusal, and each has
                // its own source of text. std::get is reached only when no system error is held.
                const os::Error* error = std::get_if<os::Error>(&end.why);
                return format(_("cannot resolve %s as an IPv4 address: %s; nothing received"), request.host.c_str(),
                              error ? systemText(*error) : os::describe(std::get<os::ResolverRefusal>(end.why)));
            },
            [&](const HostRefused& end) { return hostRefusal(end.check, request); },
            [&](const NoConnection& end) {
                if (end.waitLimitReached)
                    return format(_("no sender listened on %s port %u within the time given to --wait (last: %s); "
                                    "nothing received"),
                                  request.host.c_str(), unsigned(request.port), systemText(end.lastAttempt));
                return format(_("cannot connect to %s port %u: %s; nothing received"), request.host.c_str(),
                              unsigned(request.port), systemText(end.lastAttempt));
            },
            [&](const OutputRefused& end) { return outputRefusal(end.check, request); },
            [](const CannotCreate& end) {
                // The check passed, and then the hidden file could not be made.
                return format(_("cannot create a file in %s: %s; did not connect, nothing received"),
                              end.folder.c_str(), systemText(end.error));
            },
            [](const NoSpace& end) {
                // Only the announced length picks the plural form; the free bytes are printed as a
                // bare number that fits either.
                const std::string problem =
                    format(_n("no space for the file in %s: %llu byte announced, %llu free",
                              "no space for the file in %s: %llu bytes announced, %llu free", end.announced),
                           end.folder.c_str(), ull(end.announced), ull(end.available));
                // A position is made up for soFar(): header complete, length known, no data. With
                // 500 announced it gives "after 0 of 500 bytes". The last argument is empty
                // because there is no part to report, and passing it lets this line share its
                // translated format with CannotWrite and Cancelled.
                const StreamPosition at{filestream::HeaderWidth, end.announced, 0};
                return format(_("%s, %s%s"), problem.c_str(), soFar(at).c_str(), "");
            },
            [](const NoDigest& end) {
                // Before any data, or once all of it is written: how far the stream came says nothing.
                return _("cannot compute a SHA-256 here (libcrypto failed)") + partialNote(end.partial);
            },
            [](const CannotWrite& end) {
                // TRANSLATORS: what failed of the file, how far the stream had come, and what was kept of it.
                return format(_("%s, %s%s"), writeProblem(end).c_str(), soFar(end.at).c_str(),
                              partialNote(end.partial).c_str());
            },
            [&](const Cancelled& end) {
                // An empty position means the cancel came before any connection, so there is
                // neither progress nor a kept part to tell. It must be tested before the
                // dereference below.
                if (!end.at)
                    return format(_("%s before connecting, nothing received"), stoppedBy(signal).c_str());
                // TRANSLATORS: what stopped the receive, how far the stream had come, and what was kept of it.
                return format(_("%s, %s%s"), stoppedBy(signal).c_str(), soFar(*end.at).c_str(),
                              partialNote(end.partial).c_str());
            },
        },
        outcome);
}

// The generic lambda takes what has no exact match: the refusals and failures of the output, a
// digest that can't be computed, and a cancel. A new alternative would land there without a
// compile error, unlike in failureMessage(), so choose its status deliberately. A refused host
// counts as a usage error, because the argument itself was unusable. main's receive() does not ask
// for the status of a cancel; it ends the process by the signal instead.
int exitCodeOf(const Outcome& outcome)
{
    return std::visit(Wording{
                          [](const Whole&) { return ExitWhole; }, [](const Short&) { return ExitShortOrReset; },
                          [](const Silent&) { return ExitShortOrReset; }, [](const Reset&) { return ExitShortOrReset; },
                          [](const Broken&) { return ExitShortOrReset; }, [](const Long&) { return ExitTooLong; },
                          [](const DigestMismatch&) { return ExitDigestMismatch; },
                          [](const Unresolved&) { return ExitNoConnection; },
                          [](const NoConnection&) { return ExitNoConnection; },
                          [](const HostRefused&) { return ExitUsage; },
                          [](const auto&) { return ExitOutputError; }, // the file, or a cancel
                      },
                      outcome);
}

} // namespace receiver
