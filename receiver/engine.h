// The receiving engine: one receive from a listening sender into a file (or
// standard output), from connecting to the commit, run synchronously on the
// calling thread. Both fronts stand on it: the command filestream-receive and
// the window. It stands on os/ and knows nothing of Qt, signals or terminals.
//
// Use, from a front:
//   auto cancel = receiver::Cancellation::create(); // owned by the front; cancel() from anywhere
//   receiver::Request request{host, port, path};
//   if (auto problem = receiver::checkOutput(request.output, request.replace); problem.kind !=
//   receiver::OutputCheck::Kind::Fine)
//       ... word the problem for the user, don't connect ...
//   receiver::Outcome outcome = receiver::receive(request, observer, **cancel);
//
// The engine words nothing: a receive ends as one Outcome, one alternative for
// each way it can end with exactly the numbers that belong to it, and each
// front says it in its own words and its user's language.
//
// Whatever the outcome, only Whole leaves a file named OUTPUT behind (or,
// with keepPartial, OUTPUT.partial); everything else removes what it made.
#pragma once

#include "filestream/filestream.h"
#include "os/error.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace receiver {

using Milliseconds = std::chrono::milliseconds;

// The port the senders listen on unless told otherwise: the wire format's.
inline constexpr std::uint16_t DefaultPort = filestream::ListeningPort;

// The longest limit a front takes, in seconds (some 31 years): a deadline this
// far off still fits the steady clock's nanoseconds.
inline constexpr double LongestLimitSeconds = 1e9;

// What to receive and where to put it.
struct Request {
    std::string host;                      // an IPv4 address or a host name
    std::uint16_t port = DefaultPort;      //
    std::string output;                    // a file path, or "-" for standard output
    bool replace = false;                  // an existing OUTPUT may be replaced
    bool keepPartial = false;              // keep what arrived of a failed stream as OUTPUT.partial
    bool keepBesideIfTaken = false;        // never lose a whole file for want of its name: OUTPUT taken while
                                           // receiving, keep it as "NAME (2).EXT" (see Whole::elsewhere)
    bool wait = false;                     // retry connecting while nothing listens (the connection is refused)
    bool waitOutUnreachable = false;       // with wait: also while the host or its network can't be reached
    std::optional<Milliseconds> waitLimit; // with wait: give up after this long (unset: never)
    // A host that doesn't answer at all (off, or on no network that reaches
    // it) is no sender that isn't listening yet: a front may be told, and
    // give up, long before the system would (about two minutes).
    std::optional<Milliseconds> unansweredNotice; // Observer::unanswered() once an attempt went unanswered this long
    std::optional<Milliseconds> connectLimit;     // an attempt still unanswered this long fails (ETIMEDOUT)
    std::optional<Milliseconds> silence;          // give up when nothing arrives for this long (unset: never)
    // The SHA-256 of what was received (Whole::sha256): into a file, of what
    // the file holds, read back from it while the data arrive and finished
    // before it takes its name; onto standard output, which can't be read
    // back, of the bytes as they stream through.
    bool sha256 = false;
    std::string expectSha256; // lowercase hex (see parseSha256): keep the file only if it matches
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
    os::Error error{};         // for FolderMissing and FolderNotWritable: the call that refused
    std::size_t nameBytes = 0; // for NameTooLong: the name's length
    std::size_t nameLimit = 0; // and the longest the folder's file system takes
};
OutputCheck checkOutput(const std::string& path, bool replace);

// How far the stream came: the header bytes that arrived (all of them once
// the length is announced), and the data bytes received.
struct StreamPosition {
    std::size_t headerBytes = 0;
    std::optional<std::uint64_t> announced;
    std::uint64_t received = 0;
};

// What arrived of a failed stream, when it was to be kept as OUTPUT.partial:
// kept there, or not kept, and why; nothing when it was not to be kept or
// nothing arrived.
struct KeptPartial {
    std::string path;
    std::uint64_t bytes = 0;
};
struct PartialNotKept {
    std::string path;
    os::Error error;
};
using Partial = std::variant<std::monostate, KeptPartial, PartialNotKept>;

// The ways a receive ends, each with the numbers that belong to it. Only Whole
// leaves a file named OUTPUT.

// What failed of the file (or standard output) the data goes to.
enum class WriteStep {
    Write,   // writing 'path' (empty: standard output), or reading it back for its SHA-256
    SetMode, // setting the mode of 'path'
    Sync,    // making 'path' durable
    Name,    // giving the file its name 'path'
    Taken,   // 'path' appeared while receiving; it was left alone
};
// Why a whole file is not under OUTPUT's name (Request::keepBesideIfTaken):
// OUTPUT appeared meanwhile (Taken), or its name could not be given (Name,
// with the call that refused it).
struct KeptElsewhere {
    WriteStep why = WriteStep::Taken;
    os::Error error{};
};

// The announced bytes and then the sender's close: OUTPUT is there, durable.
struct Whole {
    std::string savedAs{}; // OUTPUT; with keepBesideIfTaken a free name beside it, else its hidden name
    std::uint64_t bytes = 0;
    std::string sha256{};                     // lowercase hex, when asked for
    std::optional<KeptElsewhere> elsewhere{}; // when savedAs is not OUTPUT: why
};
// The sender closed before the announced bytes (or before the header ended).
struct Short {
    StreamPosition at{};
    Partial partial{};
};
// Nothing arrived for the silence limit.
struct Silent {
    Milliseconds limit{};
    StreamPosition at{};
    Partial partial{};
};
// The connection was reset.
struct Reset {
    StreamPosition at{};
    Partial partial{};
};
// The connection failed otherwise.
struct Broken {
    os::Error error{};
    StreamPosition at{};
    Partial partial{};
};
// More bytes than announced.
struct Long {
    std::uint64_t announced = 0;
    Partial partial{};
};
// All bytes arrived, but their SHA-256 is not Request::expectSha256: nothing kept.
struct DigestMismatch {
    std::uint64_t bytes = 0;
    std::string sha256{};
    std::string expected{};
    Partial partial{};
};
// The host name could not be resolved: the resolver said no, or a call under it failed.
struct Unresolved {
    std::variant<os::ResolverRefusal, os::Error> why{};
};
// HOST is not an address the senders can be reached at (see checkHost).
struct HostRefused {
    HostCheck check{};
};
// Nothing accepted the connection (or, waiting, not within the limit).
struct NoConnection {
    os::Error lastAttempt{};
    bool waitLimitReached = false; // waiting ran out of the time it was given
};
// OUTPUT cannot be used: checked before connecting (see checkOutput).
struct OutputRefused {
    OutputCheck check{};
};
// OUTPUT passed the check, and then the hidden file could not be made in its
// folder: before connecting, nothing received.
struct CannotCreate {
    std::string folder{};
    os::Error error{};
};
// The announced length cannot fit in OUTPUT's folder.
struct NoSpace {
    std::string folder{};
    std::uint64_t announced = 0;
    std::uint64_t available = 0;
};
// The SHA-256 could not be computed here: libcrypto failed.
struct NoDigest {
    Partial partial{};
};
struct CannotWrite {
    WriteStep step = WriteStep::Write;
    std::string path{};
    os::Error error{};
    StreamPosition at{};
    Partial partial{};
};
// Cancellation::cancel() was called: before connecting (no position), or
// after, as far as the stream had come.
struct Cancelled {
    std::optional<StreamPosition> at{};
    Partial partial{};
};

using Outcome = std::variant<Whole, Short, Silent, Reset, Broken, Long, DigestMismatch, Unresolved, HostRefused,
                             NoConnection, OutputRefused, CannotCreate, NoSpace, NoDigest, CannotWrite, Cancelled>;

// One handler per way a receive ends, for std::visit over an Outcome: each
// front words the outcome whole with one of these.
template <class... Words>
struct Wording : Words... {
    using Words::operator()...;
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
    virtual void finished(const Outcome& outcome) { (void)outcome; }
};

// A stop request the front owns and the engine watches: cancel() may be called
// from any thread or from a signal handler; the engine polls fd() beside the
// socket, so a receive stops within moments whatever it is doing (waiting to
// connect, waiting for the header or data, writing). A sync in progress ends
// first, and then the file is removed. One Cancellation serves one receive at
// a time; reset() readies it for the next.
class Cancellation {
public:
    // A new one, or the Error of the pipe behind it that could not be made.
    static os::Result<std::unique_ptr<Cancellation>> create();
    ~Cancellation();
    Cancellation(const Cancellation&) = delete;
    Cancellation& operator=(const Cancellation&) = delete;

    // Async-signal-safe.
    void cancel() noexcept;
    bool cancelled() const noexcept { return m_cancelled.load(); }
    // Readable once cancelled.
    int fd() const { return m_read; }
    // Forgets a cancel, for the next receive. Not while one runs.
    void reset();

private:
    Cancellation(int read, int write) : m_read(read), m_write(write) {}

    // The pipe's ends, owned and closed by this object.
    int m_read;
    int m_write;
    std::atomic<bool> m_cancelled{false};
};

// How the engine computes a SHA-256: libcrypto's, handed in unless a front (or
// a test, to make it slow) hands in another. One Hash hashes one stream.
class Hash {
public:
    virtual ~Hash() = default;
    // Adds size bytes to what is hashed.
    virtual void update(const void* data, std::size_t size) = 0;
    // The digest of every byte added; nothing when the library failed.
    virtual std::optional<std::array<std::uint8_t, 32>> finish() = 0;
};
class Hasher {
public:
    virtual ~Hasher() = default;
    // A new hash, or nothing when the library can't set one up.
    virtual std::unique_ptr<Hash> start() = 0;
};
// libcrypto's SHA-256, which uses the processor's SHA instructions.
Hasher& libcrypto();

// A SHA-256 as people paste it: 64 hex digits in either case, spaces
// anywhere, or sha256sum's whole line ("HEX  NAME", "HEX *NAME", "\\HEX  NAME").
// Lowercase hex, or nothing when it is none of these.
std::optional<std::string> parseSha256(const std::string& text);

// Runs one receive to its end on the calling thread, hashing with 'hasher'.
// Always reports finished() before it returns the same outcome.
Outcome receive(const Request& request, Observer& observer, const Cancellation& cancellation,
                Hasher& hasher = libcrypto());

} // namespace receiver
