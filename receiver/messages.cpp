#include "messages.h"

#include "translation.h"

#include "filestream/filestream.h"

#include <cstring>
#include <netdb.h>
#include <signal.h>

namespace receiver {
namespace {

using ull = unsigned long long;

const char* systemText(int error)
{
    return std::strerror(error);
}

std::string afterOf(const Result& result)
{
    const std::uint64_t announced = result.announced.value_or(0);
    return format(_n("after %llu of %llu byte", "after %llu of %llu bytes", announced), ull(result.received),
                  ull(announced));
}

// Where in the stream a failed read left off.
std::string whenTheReadFailed(const Result& result)
{
    if (!result.announced)
        return format(_("after %zu of the %zu header bytes"), result.headerBytes, std::size_t(filestream::HeaderWidth));
    if (result.received == *result.announced)
        return format(_n("after all %llu byte, before the sender's close",
                         "after all %llu bytes, before the sender's close", result.received),
                      ull(result.received));
    return afterOf(result);
}

// How far the stream had come when the file or a signal stopped it.
std::string soFar(const Result& result)
{
    if (!result.announced)
        return _("before the header arrived");
    return afterOf(result);
}

// What became of the part that arrived, when it was to be kept: added to the line.
std::string partialNote(const Result& result)
{
    if (!result.keptPartial.empty())
        return format(_n("; kept the %llu byte in %s", "; kept the %llu bytes in %s", result.keptBytes),
                      ull(result.keptBytes), result.keptPartial.c_str());
    if (!result.partialNotKept.empty())
        return format(_("; could not keep them as %s: %s"), result.partialNotKept.c_str(),
                      systemText(result.partialError));
    return {};
}

std::string seconds(Milliseconds duration)
{
    return format(_("%g seconds"), double(duration.count()) / 1000);
}

std::string hostRefusal(const Result& result, const Request& request)
{
    switch (result.host.kind) {
    case HostCheck::Kind::Empty: return _("HOST is empty; did not connect, nothing received");
    case HostCheck::Kind::IPv6:
        return format(_("%s is an IPv6 address; the senders listen on IPv4 only; did not connect, nothing received"),
                      request.host.c_str());
    case HostCheck::Kind::LeadingZero:
        return format(_("%s has a part with a leading zero, which the system would read as an octal number; write %s "
                        "if that is meant; did not connect, nothing received"),
                      request.host.c_str(), result.host.corrected.c_str());
    case HostCheck::Kind::Fine: break;
    }
    return {};
}

std::string outputRefusal(const Result& result, const Request& request)
{
    const char* path = request.output.c_str();
    const OutputCheck& check = result.outputCheck;
    const char* folder = check.folder.c_str();
    switch (check.kind) {
    case OutputCheck::Kind::NotAFileName:
        return format(_("%s names a folder, not a file; did not connect, nothing received"), path);
    case OutputCheck::Kind::IsFolder: return format(_("%s is a folder; did not connect, nothing received"), path);
    case OutputCheck::Kind::IsSymlink:
        return format(_("%s is a symbolic link; did not connect, nothing received"), path);
    case OutputCheck::Kind::Exists:
        return format(_("%s exists (--force replaces it); did not connect, nothing received"), path);
    case OutputCheck::Kind::FolderMissing:
    case OutputCheck::Kind::FolderNotWritable:
        return format(_("cannot create a file in %s: %s; did not connect, nothing received"), folder,
                      systemText(check.error));
    case OutputCheck::Kind::NameTooLong:
        return format(_n("the name of %s is %zu byte long; the file system of %s takes at most %zu; did not "
                         "connect, nothing received",
                         "the name of %s is %zu bytes long; the file system of %s takes at most %zu; did not "
                         "connect, nothing received",
                         check.nameBytes),
                      path, check.nameBytes, folder, check.nameLimit);
    case OutputCheck::Kind::Fine: break;
    }
    // The check passed, and then the hidden file could not be made.
    return format(_("cannot create a file in %s: %s; did not connect, nothing received"), result.file.path.c_str(),
                  systemText(result.error));
}

// What failed of the file, for a line that goes on to say how far the stream came.
std::string fileProblem(const Result& result)
{
    const FileProblem& file = result.file;
    const char* path = file.path.c_str();
    switch (file.step) {
    case FileProblem::Step::NoSpace:
        return format(_n("no space for the file in %s: %llu byte announced, %llu free",
                         "no space for the file in %s: %llu bytes announced, %llu free", result.announced.value_or(0)),
                      path, ull(result.announced.value_or(0)), ull(file.available));
    case FileProblem::Step::Write:
    case FileProblem::Step::Sync:
        if (file.path.empty())
            return format(_("cannot write standard output: %s"), systemText(result.error));
        return format(_("cannot write %s: %s"), path, systemText(result.error));
    case FileProblem::Step::SetMode: return format(_("cannot set the mode of %s: %s"), path, systemText(result.error));
    case FileProblem::Step::Name: return format(_("cannot name the file %s: %s"), path, systemText(result.error));
    case FileProblem::Step::Taken: return format(_("%s appeared while receiving; left it alone"), path);
    case FileProblem::Step::Digest: return _("cannot compute a SHA-256 here (libcrypto failed)");
    case FileProblem::Step::CancelPipe: return _("cannot make the pipe a cancel is signalled through");
    case FileProblem::Step::Create: return format(_("cannot create a file in %s: %s"), path, systemText(result.error));
    case FileProblem::Step::None: break;
    }
    return _("interrupted");
}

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

std::string failureMessage(const Result& result, const Request& request, int signal)
{
    const std::string note = partialNote(result);
    switch (result.outcome) {
    case Outcome::Whole: break;
    case Outcome::Short:
        return format(_("short stream: the sender closed the connection %s%s"), whenTheReadFailed(result).c_str(),
                      note.c_str());
    case Outcome::Silent:
        return format(_("short stream: nothing arrived for %s %s%s"),
                      seconds(request.silence.value_or(Milliseconds(0))).c_str(), whenTheReadFailed(result).c_str(),
                      note.c_str());
    case Outcome::Reset:
        return format(_("the connection was reset %s%s"), whenTheReadFailed(result).c_str(), note.c_str());
    case Outcome::Broken:
        return format(_("the connection broke (%s) %s%s"), systemText(result.error), whenTheReadFailed(result).c_str(),
                      note.c_str());
    case Outcome::Long:
        return format(_n("long stream: the sender sent more than the %llu byte it announced%s",
                         "long stream: the sender sent more than the %llu bytes it announced%s",
                         result.announced.value_or(0)),
                      ull(result.announced.value_or(0)), note.c_str());
    case Outcome::DigestMismatch:
        return format(_n("the SHA-256 of the %llu byte is %s, not the expected %s; nothing kept%s",
                         "the SHA-256 of the %llu bytes is %s, not the expected %s; nothing kept%s", result.received),
                      ull(result.received), result.sha256.c_str(), request.expectSha256.c_str(), note.c_str());
    case Outcome::Unresolved:
        return format(_("cannot resolve %s as an IPv4 address: %s; nothing received"), request.host.c_str(),
                      result.resolverStatus == EAI_SYSTEM ? systemText(result.error)
                                                          : ::gai_strerror(result.resolverStatus));
    case Outcome::HostRefused: return hostRefusal(result, request);
    case Outcome::NoConnection:
        if (result.waitLimitReached)
            return format(_("no sender listened on %s port %u within the time given to --wait (last: %s); nothing "
                            "received"),
                          request.host.c_str(), unsigned(request.port), systemText(result.error));
        return format(_("cannot connect to %s port %u: %s; nothing received"), request.host.c_str(),
                      unsigned(request.port), systemText(result.error));
    case Outcome::OutputRefused: return outputRefusal(result, request);
    case Outcome::NoSpace:
    case Outcome::CannotWrite:
        // Before connecting, or before any data: how far the stream came says nothing.
        if (!result.connected || result.file.step == FileProblem::Step::Digest)
            return fileProblem(result) + note;
        // TRANSLATORS: what failed of the file, how far the stream had come, and what was kept of it.
        return format(_("%s, %s%s"), fileProblem(result).c_str(), soFar(result).c_str(), note.c_str());
    case Outcome::Cancelled:
        if (!result.connected)
            return format(_("%s before connecting, nothing received"), stoppedBy(signal).c_str());
        // TRANSLATORS: what stopped the receive, how far the stream had come, and what was kept of it.
        return format(_("%s, %s%s"), stoppedBy(signal).c_str(), soFar(result).c_str(), note.c_str());
    }
    return {};
}

} // namespace receiver
