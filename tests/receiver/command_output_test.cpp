// The command's whole output, held to files in the tree: for each case below,
// standard output, standard error and the exit code (or the signal that ended
// it), under LANG=C and LANG=zh_TW.UTF-8, byte for byte as command_output/
// <case>.txt keeps them. A change inside the receiver that means to change
// nothing a user or a script sees passes unchanged; one that changes a word
// shows as a diff of the file.
//
// To rewrite the files from today's command, for a change that means to
// change the wording: run this test with FILEHAND_WRITE_GOLDEN=1 (in a private
// network namespace, as every test that listens), read `git diff` of
// command_output/ in both languages, and commit it with the change.
//
// What differs from one run to the next is replaced before comparing, in the
// output and in the command line shown at the top of each file:
//   <PORT>     the port the case's sender was given by the system (an
//              ephemeral one, 32768 and up: no byte count of a case is one)
//   <DIR>      the case's temporary folder (it runs there, with relative names)
//   <VERSION>  the project's version, which --version prints
//
// Nothing here depends on timing: the command's standard error is a pipe (no
// progress line), limits in seconds are the cases' own (--timeout=1.5 prints
// "1.5 seconds"), and a case that acts while the receiver runs waits for what
// it can see (its hidden file, the bytes stored) first. Nor on the network:
// every sender is on loopback, and no case names a host that would be looked
// up. The system's own texts (strerror's "Connection refused") come from the
// C library's catalogue for zh_TW, which the locales package brings.
#include "files.h"
#include "golden.h"
#include "language.h"
#include "receiver_harness.h"
#include "sha256.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace receivertest;
using testsupport::bytesOf;
using testsupport::TempDir;
using Ending = Sender::Ending;

const char* const Locales[] = {"C", "zh_TW.UTF-8"};

// "PORT" in a case's arguments, alone or after "HOST:", stands for its sender's port.
const std::string Port = "PORT";

const Bytes Hello = bytesOf("hello");
const std::string HelloSha256 = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
const Bytes Line = bytesOf("a line for standard output\n");
// A receive stopped in its data: a third of what was announced has been stored.
const Bytes Third = testsupport::patternBytes(100000);

// What a case does while the receiver runs.
struct Scene {
    const TempDir& dir;
    Sender& sender;
    ReceiverProcess& receiver;
};

struct Case {
    std::string name;
    std::vector<std::string> arguments;
    Sender::Script script = {};
    enum class Listen { Now, Later, Never } listen = Listen::Now; // Later: the case's 'during' calls listen()
    std::string condition = {};                                   // shown in the file, for what the arguments don't say
    std::function<void(const TempDir&)> prepare = {};             // the folder before the receiver starts
    std::function<void()> inChild = {};
    std::function<void(Scene&)> during = {};
    bool smallFileSystem = false; // run in a 1 MiB file system of its own (needs root)
};

std::vector<std::string> to(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {"-p", Port});
    return arguments;
}

Sender::Script whole(const Bytes& data)
{
    return {{streamBytes(std::uint32_t(data.size()), data)}};
}

Sender::Script stream(std::uint32_t announced, const Bytes& data, Ending ending = Ending::Close)
{
    // A pause before a reset, so that the bytes before it have left.
    if (ending == Ending::Reset)
        return {{streamBytes(announced, data), {}}, 50ms, ending};
    return {{streamBytes(announced, data)}, 0ms, ending};
}

auto existing(const std::string& name)
{
    return [name](const TempDir& dir) { testsupport::writeFile(dir / name, bytesOf("theirs")); };
}

auto folder(const std::string& name)
{
    return [name](const TempDir& dir) { std::filesystem::create_directory(dir / name); };
}

// The receiver waits for its sender; the sender starts listening.
void listenOnceWaiting(Scene& scene)
{
    ASSERT_TRUE(waitUntilNotEmpty(scene.dir.path()));
    std::this_thread::sleep_for(300ms); // a few refused attempts first
    scene.sender.listen();
}

auto signalOnceStored(int signal, std::uint64_t bytes)
{
    return [signal, bytes](Scene& scene) {
        ASSERT_TRUE(waitUntilHolds(scene.dir.path(), bytes));
        ::kill(scene.receiver.pid(), signal);
    };
}

void full(int descriptor)
{
    const int full = ::open("/dev/full", O_WRONLY);
    ::dup2(full, descriptor);
}

void standardOutputFull()
{
    full(STDOUT_FILENO);
}

void standardErrorFull()
{
    full(STDERR_FILENO);
}

std::string threeByteCharacters(int count)
{
    std::string name;
    for (int i = 0; i < count; ++i)
        name += "\xe2\x82\xac"; // €
    return name;
}

const Case Cases[] = {
    // A whole file, and how it can be asked for.
    {"whole-file", to({"127.0.0.1", "out"}), whole(Hello)},
    {"whole-empty-file", to({"127.0.0.1", "out"}), whole({})},
    {"whole-to-standard-output", to({"127.0.0.1", "-"}), whole(Line)},
    {"whole-to-standard-output-every-byte-value", to({"127.0.0.1", "-"}), whole(testsupport::patternBytes(256))},
    {"whole-replacing-with-force", to({"--force", "127.0.0.1", "out"}), whole(Hello), {}, "", existing("out")},
    {"whole-after-waiting",
     to({"--wait", "127.0.0.1", "out"}),
     whole(Hello),
     Case::Listen::Later,
     "the sender listens once the receiver waits",
     {},
     {},
     listenOnceWaiting},
    {"whole-with-a-silence-limit", to({"--timeout=1.5", "127.0.0.1", "out"}), whole(Hello)},
    {"whole-quiet", to({"-q", "127.0.0.1", "out"}), whole(Hello)},
    {"whole-from-host-colon-port", {"127.0.0.1:PORT", "out"}, whole(Hello)},

    // The digest printed, and the digest expected.
    {"sha256-file", to({"--sha256", "127.0.0.1", "out"}), whole(Hello)},
    {"sha256-standard-output", to({"--sha256", "127.0.0.1", "-"}), whole(Line)},
    {"sha256-name-escaped", to({"--sha256", "127.0.0.1", "back\\slash\nand line"}), whole(Hello)},
    {"sha256-line-to-a-full-standard-output",
     to({"--sha256", "127.0.0.1", "out"}),
     whole(Hello),
     {},
     "standard output is /dev/full",
     {},
     standardOutputFull},
    {"sha256-standard-output-to-a-full-standard-output",
     to({"--sha256", "127.0.0.1", "-"}),
     whole(Line),
     {},
     "standard output is /dev/full",
     {},
     standardOutputFull},
    {"sha256-line-to-a-full-standard-error",
     to({"--sha256", "127.0.0.1", "-"}),
     whole(Line),
     {},
     "standard error is /dev/full",
     {},
     standardErrorFull},
    {"expect-sha256-matching", to({"--expect-sha256", HelloSha256, "127.0.0.1", "out"}), whole(Hello)},
    {"expect-sha256-matching-uppercase-with-spaces",
     to({"--expect-sha256= " + testsupport::inGroupsInCapitals(HelloSha256) + " ", "127.0.0.1", "out"}), whole(Hello)},
    {"expect-sha256-sha256sum-line", to({"--expect-sha256", HelloSha256 + "  payload.bin\n", "127.0.0.1", "out"}),
     whole(Hello)},
    {"expect-sha256-sha256sum-escaped-line",
     to({"--expect-sha256", "\\" + HelloSha256 + "  back\\\\slash\n", "127.0.0.1", "out"}), whole(Hello)},
    {"expect-sha256-and-sha256", to({"--sha256", "--expect-sha256", HelloSha256, "127.0.0.1", "out"}), whole(Hello)},
    {"expect-sha256-mismatch", to({"--expect-sha256", std::string(64, '0'), "127.0.0.1", "out"}), whole(Hello)},
    {"expect-sha256-mismatch-keeping-partial",
     to({"--keep-partial", "--expect-sha256", std::string(64, '0'), "127.0.0.1", "out"}), whole(Hello)},
    {"expect-sha256-malformed", to({"--expect-sha256", HelloSha256.substr(1), "127.0.0.1", "out"}), whole(Hello)},

    // Short streams.
    {"short-before-any-byte", to({"127.0.0.1", "out"}), {{}}},
    {"short-in-the-header", to({"127.0.0.1", "out"}), {{Bytes{0, 0}}}},
    {"short-in-the-data", to({"127.0.0.1", "out"}), stream(10, Hello)},
    {"short-in-the-data-to-standard-output", to({"127.0.0.1", "-"}), stream(10, Hello)},
    {"short-keeping-partial", to({"--keep-partial", "127.0.0.1", "out"}), stream(10, Hello)},
    {"short-keeping-partial-nothing-arrived", to({"--keep-partial", "127.0.0.1", "out"}), {{}}},
    {"short-keeping-partial-its-name-taken",
     to({"--keep-partial", "127.0.0.1", "out"}),
     stream(10, Hello),
     {},
     "",
     existing("out.partial")},
    {"short-keeping-partial-its-name-taken-with-force",
     to({"--force", "--keep-partial", "127.0.0.1", "out"}),
     stream(10, Hello),
     {},
     "",
     existing("out.partial")},

    // Resets.
    {"reset-in-the-data", to({"127.0.0.1", "out"}), stream(10, Hello, Ending::Reset)},
    {"reset-after-all-the-data", to({"127.0.0.1", "out"}), stream(5, Hello, Ending::Reset)},
    {"reset-keeping-partial", to({"--keep-partial", "127.0.0.1", "out"}), stream(10, Hello, Ending::Reset)},

    // Longer than announced.
    {"long-stream", to({"127.0.0.1", "out"}), stream(5, bytesOf("hello, and more"))},
    {"long-stream-to-standard-output", to({"127.0.0.1", "-"}), stream(5, bytesOf("hello, and more"))},
    {"long-stream-keeping-partial", to({"--keep-partial", "127.0.0.1", "out"}), stream(5, bytesOf("hello, and more"))},

    // The silence limit.
    {"silent-before-the-header", to({"--timeout=1.5", "127.0.0.1", "out"}), {{}, 0ms, Ending::StaySilent}},
    {"silent-after-announcing-nothing", to({"--timeout=1.5", "127.0.0.1", "out"}), stream(0, {}, Ending::StaySilent)},
    {"silent-in-the-data", to({"--timeout=1.5", "127.0.0.1", "out"}), stream(10, Hello, Ending::StaySilent)},
    {"silent-for-one-second", to({"--timeout=1", "127.0.0.1", "out"}), stream(10, Hello, Ending::StaySilent)},
    {"silent-after-all-the-data", to({"--timeout=1.5", "127.0.0.1", "out"}), stream(5, Hello, Ending::StaySilent)},

    // No connection.
    {"refused", to({"127.0.0.1", "out"}), {}, Case::Listen::Never, "nothing listens on the port"},
    {"refused-at-the-default-port", {"127.0.0.1", "out"}, {}, Case::Listen::Never, "nothing listens on port 8686"},
    {"wait-limit-runs-out",
     to({"--wait=0.5", "127.0.0.1", "out"}),
     {},
     Case::Listen::Never,
     "nothing listens on the port"},

    // Hosts refused before connecting.
    {"host-empty", to({"", "out"}), whole(Hello)},
    {"host-leading-zero", to({"010.0.0.1", "out"}), whole(Hello)},
    {"host-leading-zeros-in-parts", to({"192.168.001.020", "out"}), whole(Hello)},
    {"host-ipv6", to({"::1", "out"}), whole(Hello)},
    {"host-ipv6-in-brackets-with-a-port", {"[::1]:PORT", "out"}, whole(Hello)},

    // Outputs refused before connecting, or that fail later.
    {"output-exists", to({"127.0.0.1", "out"}), whole(Hello), {}, "", existing("out")},
    {"output-folder-missing", to({"127.0.0.1", "missing/out"}), whole(Hello)},
    {"output-folder-is-a-file", to({"127.0.0.1", "file/out"}), whole(Hello), {}, "", existing("file")},
    {"output-is-a-folder", to({"127.0.0.1", "out"}), whole(Hello), {}, "", folder("out")},
    {"output-is-a-folder-with-force", to({"--force", "127.0.0.1", "out"}), whole(Hello), {}, "", folder("out")},
    {"output-is-a-symbolic-link",
     to({"127.0.0.1", "out"}),
     whole(Hello),
     {},
     "",
     [](const TempDir& dir) { std::filesystem::create_symlink("target", dir / "out"); }},
    {"output-is-a-symbolic-link-with-force",
     to({"--force", "127.0.0.1", "out"}),
     whole(Hello),
     {},
     "",
     [](const TempDir& dir) { std::filesystem::create_symlink("target", dir / "out"); }},
    {"output-names-a-folder", to({"127.0.0.1", "sub/"}), whole(Hello), {}, "", folder("sub")},
    {"output-name-too-long", to({"127.0.0.1", std::string(256, 'n')}), whole(Hello)},
    {"output-name-too-long-in-characters", to({"127.0.0.1", threeByteCharacters(86)}), whole(Hello)},
    {"output-folder-not-writable",
     to({"127.0.0.1", "locked/out"}),
     whole(Hello),
     {},
     "locked is read-only (r-x); root runs without its power over permissions",
     [](const TempDir& dir) {
         namespace fs = std::filesystem;
         fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
         fs::create_directory(dir / "locked");
         fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
     },
     [] {
         if (!testsupport::loseFileAccessOverride())
             ::_exit(125);
     }},
    {"output-appears-while-receiving",
     to({"--wait", "127.0.0.1", "out"}),
     whole(Hello),
     Case::Listen::Later,
     "out is made once the receiver waits; then the sender listens",
     {},
     {},
     [](Scene& scene) {
         ASSERT_TRUE(waitUntilNotEmpty(scene.dir.path()));
         testsupport::writeFile(scene.dir / "out", bytesOf("theirs"));
         scene.sender.listen();
     }},
    {"write-fails",
     to({"127.0.0.1", "out"}),
     whole(Hello),
     {},
     "files may not grow (RLIMIT_FSIZE 0)",
     {},
     [] {
         rlimit none{0, 0};
         ::setrlimit(RLIMIT_FSIZE, &none);
     }},
    {"write-to-a-full-standard-output",
     to({"127.0.0.1", "-"}),
     whole(Line),
     {},
     "standard output is /dev/full",
     {},
     standardOutputFull},
    {"no-space",
     to({"127.0.0.1", "out"}),
     stream(0xFFFFFFFFu, Hello, Ending::StaySilent),
     {},
     "in a 1 MiB file system of its own",
     {},
     {},
     {},
     true},

    // Interrupted.
    {"interrupted-in-the-data",
     to({"127.0.0.1", "out"}),
     stream(300000, Third, Ending::StaySilent),
     {},
     "SIGTERM once 100000 bytes are stored",
     {},
     {},
     signalOnceStored(SIGTERM, Third.size())},
    {"interrupted-keeping-partial",
     to({"--keep-partial", "127.0.0.1", "out"}),
     stream(300000, Third, Ending::StaySilent),
     {},
     "SIGHUP once 100000 bytes are stored",
     {},
     {},
     signalOnceStored(SIGHUP, Third.size())},
    {"interrupted-before-connecting",
     to({"--wait", "127.0.0.1", "out"}),
     {},
     Case::Listen::Never,
     "SIGINT while it waits for a sender",
     {},
     {},
     [](Scene& scene) {
         ASSERT_TRUE(waitUntilNotEmpty(scene.dir.path()));
         ::kill(scene.receiver.pid(), SIGINT);
     }},

    // The command line.
    {"usage-no-operands", {}},
    {"usage-one-operand", {"127.0.0.1"}},
    {"usage-too-many-operands", {"127.0.0.1", "out", "extra"}},
    {"usage-empty-output", {"127.0.0.1", ""}},
    {"usage-unknown-option", {"--unknown", "127.0.0.1", "out"}},
    {"usage-unknown-short-option", {"-x", "127.0.0.1", "out"}},
    {"usage-option-needs-a-value", {"127.0.0.1", "out", "--port"}},
    {"usage-short-option-needs-a-value", {"127.0.0.1", "out", "-p"}},
    {"usage-port-zero", {"-p", "0", "127.0.0.1", "out"}},
    {"usage-port-too-high", {"-p", "65536", "127.0.0.1", "out"}},
    {"usage-port-not-a-number", {"--port=http", "127.0.0.1", "out"}},
    {"usage-host-colon-no-port", {"127.0.0.1:", "out"}},
    {"usage-host-colon-port-and-another-port", {"-p", "1", "127.0.0.1:PORT", "out"}},
    {"usage-wait-not-seconds", {"--wait=soon", "127.0.0.1", "out"}},
    {"usage-timeout-zero", {"--timeout=0", "127.0.0.1", "out"}},
    {"usage-keep-partial-to-standard-output", {"--keep-partial", "127.0.0.1", "-"}},
    {"help", {"--help"}},
    {"help-short", {"-h"}},
    {"help-to-a-full-standard-output", {"--help"}, {}, {}, "standard output is /dev/full", {}, standardOutputFull},
    {"version", {"--version"}},
    {"version-to-a-full-standard-output",
     {"--version"},
     {},
     {},
     "standard output is /dev/full",
     {},
     standardOutputFull},
};

// GoogleTest names a case by its name, not its bytes.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

// The command line as a shell would take it.
std::string shownCommandLine(const std::vector<std::string>& arguments)
{
    std::string shown = "filestream-receive";
    for (const std::string& argument : arguments) {
        const bool plain = !argument.empty() && argument.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                                                           "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                                           "0123456789-_=./:<>") == std::string::npos;
        std::string quoted;
        for (char c : argument)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        shown += " " + (plain ? argument : "'" + quoted + "'");
    }
    return shown;
}

std::filesystem::path goldenFile(const std::string& name)
{
    return std::filesystem::path(COMMAND_OUTPUT_FOLDER) / (name + ".txt");
}

class CommandOutput : public ::testing::TestWithParam<Case> {};

TEST_P(CommandOutput, IsWhatTheGoldenFileHolds)
{
    const Case& c = GetParam();
    if (c.smallFileSystem && !canMountSmallFileSystems())
        GTEST_SKIP() << "needs root and unshare to mount a small file system";
    std::string text;
    for (const char* locale : Locales) {
        TempDir dir;
        if (c.prepare)
            c.prepare(dir);
        Sender sender(c.script, c.listen == Case::Listen::Now);
        const std::string port = std::to_string(sender.port());
        std::vector<std::string> arguments = c.arguments;
        for (std::string& argument : arguments)
            if (argument == Port || argument.ends_with(":" + Port))
                argument.replace(argument.size() - Port.size(), Port.size(), port);
        const testsupport::Placeholders placeholders = {
            {dir.path().string(), "<DIR>"}, {port, "<PORT>"}, {FILEHAND_VERSION, "<VERSION>"}};
        if (text.empty()) {
            text = testsupport::withPlaceholders(shownCommandLine(arguments), placeholders) + "\n";
            if (!c.condition.empty())
                text += "# " + c.condition + "\n";
        }

        ReceiverProcess::Setup setup{arguments, dir.path(), false, c.inChild};
        setup.environment = testsupport::languageEnvironment(locale);
        if (c.smallFileSystem)
            setup = inSmallFileSystem(setup, "1m");
        ReceiverProcess receiver(setup);
        if (c.during) {
            Scene scene{dir, sender, receiver};
            c.during(scene);
        }
        const Outcome outcome = receiver.finish();
        if (c.smallFileSystem && outcome.exitCode == CannotMount)
            GTEST_SKIP() << "cannot mount here: " << outcome.err;
        text += "\nLANG=" + std::string(locale) + "\n" +
                testsupport::withPlaceholders(testsupport::shownOutcome(outcome), placeholders);
    }
    EXPECT_TRUE(testsupport::matchesGolden(goldenFile(c.name), text));
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandOutput, ::testing::ValuesIn(Cases), [](const auto& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

// A file whose case was renamed or dropped would hold nothing to anything:
// rewriting the files removes it.
TEST(CommandOutputFiles, EachBelongsToACase)
{
    std::set<std::string> expected;
    for (const Case& c : Cases)
        EXPECT_TRUE(expected.insert(goldenFile(c.name).filename().string()).second) << "two cases " << c.name;
    for (const auto& entry : std::filesystem::directory_iterator(COMMAND_OUTPUT_FOLDER)) {
        const std::string name = entry.path().filename().string();
        if (expected.count(name))
            continue;
        if (testsupport::writingGolden())
            std::filesystem::remove(entry.path());
        else
            ADD_FAILURE() << entry.path() << " belongs to no case";
    }
}

} // namespace
