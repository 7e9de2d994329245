// The receiving engine: one receive from a listening sender into a file (or
// standard output), from connecting to the commit, run synchronously on the
// calling thread. Both fronts stand on it: the command filestream-receive and
// the window. It is POSIX only and knows nothing of Qt, signals or terminals.
//
// Use, from a front:
//   receiver::Cancellation cancel;            // owned by the front; cancel() from anywhere
//   receiver::Request request{host, port, path};
//   if (auto problem = receiver::checkOutput(request.output, request.replace); problem.kind !=
//   receiver::OutputCheck::Kind::Fine)
//       ... word the problem for the user, don't connect ...
//   receiver::Result result = receiver::receive(request, observer, cancel);
//
// The engine words nothing: what it found is a kind with its numbers, and each
// front says it in its own words and its user's language.
//
// Whatever the outcome, only a Whole result leaves a file named OUTPUT behind
// (or, with keepPartial, OUTPUT.partial); everything else removes what it made.
#pragma once

#include "descriptor.h"
#include "filestream/filestream.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace receiver {

using Milliseconds = std::chrono::milliseconds;

// The port the senders listen on unless told otherwise: the wire format's.
inline constexpr std::uint16_t DefaultPort = filestream::ListeningPort;

// What to receive and where to put it.
struct Request {
    std::string host;                      // an IPv4 address or a host name
    std::uint16_t port = DefaultPort;      //
    std::string output;                    // a file path, or "-" for standard output
    bool replace = false;                  // an existing OUTPUT may be replaced
    bool keepPartial = false;              // keep what arrived of a failed stream as OUTPUT.partial
    bool keepBesideIfTaken = false;        // never lose a whole file for want of its name: OUTPUT taken while
                                           // receiving, keep it as "NAME (2).EXT" (see Result::savedAs)
    bool wait = false;                     // retry connecting while nothing listens (the connection is refused)
    bool waitOutUnreachable = false;       // with wait: also while the host or its network can't be reached
    std::optional<Milliseconds> waitLimit; // with wait: give up after this long (unset: never)
    // A host that doesn't answer at all (off, or on no network that reaches
    // it) is no sender that isn't listening yet: a front may be told, and
    // give up, long before the system would (about two minutes).
    std::optional<Milliseconds> unansweredNotice; // Observer::unanswered() once an attempt went unanswered this long
    std::optional<Milliseconds> connectLimit;     // an attempt still unanswered this long fails (ETIMEDOUT)
    std::optional<Milliseconds> silence;          // give up when nothing arrives for this long (unset: never)
    bool sha256 = false;                          // compute the SHA-256 of the data as it streams through
    std::string expectSha256;                     // lowercase hex (see parseSha256): keep the file only if it matches
};

// How a receive ended.
enum class Outcome {
    Whole,          // the announced bytes and then the sender's close: OUTPUT is there, durable
    Short,          // the sender closed before the announced bytes (or before the header ended)
    Silent,         // nothing arrived for the silence limit
    Reset,          // the connection was reset
    Broken,         // the connection failed otherwise
    Long,           // more bytes than announced
    DigestMismatch, // all bytes arrived, but their SHA-256 is not Request::expectSha256: nothing kept
    Unresolved,     // the host name could not be resolved
    HostRefused,    // HOST is not an address the senders can be reached at (see checkHost)
    NoConnection,   // nothing accepted the connection (or, waiting, not within the limit)
    OutputRefused,  // OUTPUT cannot be used: checked before connecting (see checkOutput)
    NoSpace,        // the announced length cannot fit beside OUTPUT
    CannotWrite,    // writing, syncing or naming the file failed
    Cancelled,      // Cancellation::cancel() was called
};

// Whether HOST can be looked up as meant, checked without the network.
struct HostCheck {
    enum class Kind {
        Fine,
        Empty,
        LeadingZero, // a dotted address with a part such as "010": the system's look-up reads it as octal
        IPv6,        // the senders listen on IPv4 only
    } kind = Kind::Fine;
    std::string corrected; // for LeadingZero: the address as meant, "192.168.1.20"
};
HostCheck checkHost(const std::string& host);

// The sender as people type it, read alike by every front: "HOST" or
// "HOST:PORT", with spaces around it ignored. A bracketed address
// ("[ADDR]:PORT") and any text with more than one colon are IPv6, left whole
// in host for checkHost to refuse.
struct SenderText {
    enum class Kind {
        Fine,
        BadPort, // "HOST:" followed by no port number from 1 to 65535
    } kind = Kind::Fine;
    std::string host;                  // trimmed, without ":PORT"
    std::optional<std::uint16_t> port; // when ":PORT" was typed
    std::string portText;              // for BadPort: what followed the colon
};
SenderText parseSender(const std::string& text);

// Whether OUTPUT can be written the way receive() will write it, checked
// without connecting or creating anything, so that a front can tell its user
// before anything is spent. receive() makes the same check first (and then
// learns more by creating the temporary file).
struct OutputCheck {
    enum class Kind {
        Fine,
        NotAFileName,      // empty, ends in '/', ".", ".."
        FolderMissing,     // the folder OUTPUT would be in does not exist (or is not a folder)
        FolderNotWritable, // no file can be created in that folder
        Exists,            // OUTPUT exists and replace is off
        IsFolder,          // OUTPUT is a folder
        IsSymlink,         // OUTPUT is a symbolic link (never followed nor replaced)
        NameTooLong,       // the name is longer than the folder's file system takes
    } kind = Kind::Fine;
    std::string folder;        // the folder OUTPUT would be in
    int error = 0;             // for FolderMissing and FolderNotWritable: the system's errno
    std::size_t nameBytes = 0; // for NameTooLong: the name's length
    std::size_t nameLimit = 0; // and the longest the folder's file system takes
};
OutputCheck checkOutput(const std::string& path, bool replace);

// What failed of the file (or standard output) the data goes to.
struct FileProblem {
    enum class Step {
        None,
        CancelPipe, // the pipe a cancel is signalled through could not be made
        Create,     // the temporary file could not be created in 'path', the folder
        NoSpace,    // the announced length does not fit in 'path', the folder ('available' bytes free)
        Digest,     // the SHA-256 could not be computed here (libcrypto failed)
        Write,      // writing 'path' (empty: standard output)
        SetMode,    // setting the mode of 'path'
        Sync,       // making 'path' durable
        Name,       // giving the file its name 'path'
        Taken,      // 'path' appeared while receiving; it was left alone
    } step = Step::None;
    std::string path;
    std::uint64_t available = 0;
};

struct Result {
    Outcome outcome = Outcome::Cancelled;
    bool connected = false;
    std::uint64_t received = 0;             // data bytes received (not the header)
    std::optional<std::uint64_t> announced; // the length the header announced, once it arrived
    std::size_t headerBytes = 0;            // header bytes that arrived (all of them once announced is set)
    std::string sha256;                     // lowercase hex, for a Whole result when asked, and a DigestMismatch
    int error = 0;                          // the system's errno behind a failure, when one was
    std::string savedAs;                    // for Whole: where the file is (OUTPUT, or with keepBesideIfTaken a
                                            // free name beside it, else its hidden name; 'file' then says why)
    HostCheck host;                         // for HostRefused: why
    OutputCheck outputCheck;                // for OutputRefused: why (Fine when the file could not be created)
    FileProblem file;                       // for NoSpace, CannotWrite, and OutputRefused with a Fine check; for a
                                            // Whole not saved as OUTPUT, Taken or Name (with error)
    int resolverStatus = 0;                 // for Unresolved: getaddrinfo's status (EAI_SYSTEM: see error)
    bool waitLimitReached = false;          // for NoConnection: waiting ran out of the time it was given
    // What arrived of a failed stream, when it was to be kept as OUTPUT.partial:
    std::string keptPartial;     // its path, once kept
    std::uint64_t keptBytes = 0; // how many bytes it holds
    std::string partialNotKept;  // or its path, when it could not be kept (partialError says why)
    int partialError = 0;
};

// What the engine reports while it works, on the engine's own thread, in this
// order: connecting, waiting (at most once, if the first attempt is refused and
// Request::wait is set), connected, started, advanced (many times), finished.
// Any of them but finished may be skipped when the receive ends early. While
// connecting: unanswered once an attempt has gone unanswered for
// Request::unansweredNotice, and answered should a later attempt be refused
// (the host is there after all, its sender not listening yet); the two may
// come again in turn.
// 'advanced' comes after every read, often thousands of times a second: a
// front throttles what it shows.
class Observer {
public:
    virtual ~Observer() = default;
    virtual void connecting() {}
    virtual void waiting() {}
    virtual void unanswered() {}
    virtual void answered() {}
    // Connected; the header is still to come.
    virtual void connected() {}
    virtual void started(std::uint64_t length) { (void)length; }
    virtual void advanced(std::uint64_t received) { (void)received; }
    virtual void finished(const Result& result) { (void)result; }
};

// A stop request the front owns and the engine watches: cancel() may be called
// from any thread or from a signal handler; the engine polls fd() beside the
// socket, so a receive stops within moments whatever it is doing (waiting to
// connect, waiting for the header or data, writing). A sync in progress ends
// first, and then the file is removed. One Cancellation serves one receive at
// a time; reset() readies it for the next.
class Cancellation {
public:
    Cancellation(); // check valid(): the pipe behind it may not be made
    Cancellation(const Cancellation&) = delete;
    Cancellation& operator=(const Cancellation&) = delete;

    bool valid() const { return bool(m_read); }
    // Async-signal-safe.
    void cancel() noexcept;
    bool cancelled() const noexcept { return m_cancelled.load(); }
    // Readable once cancelled.
    int fd() const { return m_read.get(); }
    // Forgets a cancel, for the next receive. Not while one runs.
    void reset();

private:
    Descriptor m_read;
    Descriptor m_write;
    std::atomic<bool> m_cancelled{false};
};

// A SHA-256 as people paste it: 64 hex digits in either case, spaces
// anywhere, or sha256sum's whole line ("HEX  NAME", "HEX *NAME", "\\HEX  NAME").
// Lowercase hex, or nothing when it is none of these.
std::optional<std::string> parseSha256(const std::string& text);

// Runs one receive to its end on the calling thread. Always reports finished()
// before it returns the same result.
Result receive(const Request& request, Observer& observer, const Cancellation& cancellation);

} // namespace receiver
