// The dialog edition's transfer given names and files it can't or mustn't send
// as they are, one row per input: each row states the box, the trace and the
// bytes a receiver gets, and checks that nothing hangs, nothing more than the
// announced length goes out, and the next transfer works at once. Rows that
// need a user without privileges or a tight open-file limit run the routine in
// a driver process of their own.
#include "faults_support.h"
#include "open_file_limit.h"

#include "box_watch.h"
#include "files.h"
#include "receiver.h"

#include "filestream/filestream.h"
#include "os/fd.h"
#include "os/trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace faults;
using namespace testsupport;
namespace fs = std::filesystem;

namespace {

enum class Stream {
    NoReceiver,  // the port never opens
    Nothing,     // connected, then closed without a byte
    Whole,       // the whole stream of `content`
    ShortPrefix, // a prefix of the stream of `content`, shorter than it, then an orderly end
    Header,      // a receiver that reads the header only, then closes: the header announces `announced`
};

// One row's input, how it is changed while the transfer runs, and what must follow.
struct Scene {
    explicit Scene(const fs::path& folder) : dir(folder) {}
    ~Scene()
    {
        for (auto& step : cleanUp)
            step();
    }

    std::string in(const std::string& name) const { return (dir / name).string(); }

    // Writes a file of size pattern bytes; it is what the stream must carry.
    std::string file(const std::string& name, std::size_t size)
    {
        content = patternBytes(size, std::uint32_t(size));
        writeFile(dir / name, content);
        return in(name);
    }

    void expectBox(const std::string& typed)
    {
        box = "Could not find specified file\n\"" + typed + "\"";
        stream = Stream::NoReceiver;
    }

    void expectOpenFailure(const std::string& causeTemplate, int cause, int osError)
    {
        std::string text = causeTemplate;
        text.replace(text.find("%1"), 2, name);
        trace = openFailureTrace(name, causeText(text), cause, osError);
        stream = Stream::Nothing;
    }

    fs::path dir;
    std::string name;
    std::vector<std::uint8_t> content;
    Stream stream = Stream::Whole;
    std::uint32_t announced = 0; // for Stream::Header
    std::optional<std::string> box;
    std::string trace;
    // On the transfer's thread once it waits for a receiver, before one connects.
    std::function<void()> whileWaiting;
    // On the receiver's thread once the header has arrived, before it reads.
    std::function<void()> afterHeader;
    fs::path runIn;
    bool inDriver = false;
    std::vector<std::string> driverOptions;
    std::vector<std::function<void()>> cleanUp;
};

const std::string notFound = "沒有找到 %1 .";
const std::string badPath = "%1 包含非合法路徑.";
const std::string tooManyOpen = "%1 無法開啟,因為已開啟太多檔案.";
const std::string denied = "存取 %1 遭受拒絕.";
const std::string sharing = "當存取 %1 時發生分享違反(Sharing Violation).";

// Another program, here a child process, holds the file under an exclusive
// lock until the scene ends.
void lockInAnotherProcess(Scene& s, const std::string& path)
{
    int ready[2], hold[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            ::_exit(1);
        char byte = 'l';
        if (::write(ready[1], &byte, 1) != 1)
            ::_exit(1);
        // Held until the test closes its end of the pipe (or dies).
        while (::read(hold[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    pollfd entry{ready[0], POLLIN, 0};
    char byte = 0;
    const bool locked = ::poll(&entry, 1, 10000) == 1 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    s.cleanUp.push_back([child, release = hold[1]] {
        ::close(release);
        int status;
        ::waitpid(child, &status, 0);
    });
    ASSERT_TRUE(locked) << "the other process could not lock the file";
}

// A name of exactly length bytes that names a folder.
std::string folderNameOfLength(const fs::path& base, std::size_t length)
{
    std::string path = base.string();
    while (length - path.size() - 1 > 255)
        path += "/" + std::string(200, 'd');
    path += "/" + std::string(length - path.size() - 1, 'f');
    fs::create_directories(path);
    return path;
}

struct Row {
    const char* name;
    void (*prepare)(Scene&);
};

// Rows are known by their names, in test names and failure messages alike.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

const Row rows[] = {
    {"BlanksAroundANameThatHasThemAreKept", [](Scene& s) { s.name = s.file(" spaced .bin ", 3000); }},
    {"BlanksAroundANameThatHasNoneAreNotTrimmed",
     [](Scene& s) {
         s.file("spaced.bin", 3000);
         s.name = " " + s.in("spaced.bin") + " ";
         s.expectBox(s.name);
     }},
    {"RelativeNameResolvesInTheCurrentFolder",
     [](Scene& s) {
         s.file("relative.bin", 3000);
         s.name = "relative.bin";
         s.runIn = s.dir;
     }},
    {"NameLongerThanThePathLimit",
     [](Scene& s) {
         std::string name = s.dir.string();
         while (name.size() <= PATH_MAX)
             name += "/a";
         s.name = name;
         s.expectBox(s.name);
     }},
    {"BytesThatAreNotUtf8InAFoundName", [](Scene& s) { s.name = s.file("\xff\xfe-\xc3(.bin", 3000); }},
    {"BytesThatAreNotUtf8InAMissingName",
     [](Scene& s) {
         s.name = s.in("\xff\xfe-missing");
         s.expectBox(s.name);
     }},
    {"NewlineInTheName", [](Scene& s) { s.name = s.file("line\nbreak.bin", 3000); }},
    {"QuestionMarkThatMatchesAFile",
     [](Scene& s) {
         s.file("w.bin", 3000);
         s.name = s.in("?.bin");
         s.expectOpenFailure(badPath, 3, EINVAL);
     }},
    {"StarThatMatchesNothing",
     [](Scene& s) {
         s.file("w.bin", 3000);
         s.name = s.in("*.none");
         s.expectBox(s.name);
     }},
    {"FolderTypedWithATrailingSlash",
     [](Scene& s) {
         fs::create_directory(s.dir / "folder");
         s.name = s.in("folder") + "/";
         s.expectBox(s.name);
     }},
    {"FolderNamedByAPathOf4000Bytes",
     [](Scene& s) {
         // The trace names it twice, more than 8,000 bytes: one block of the
         // most a trace writes is all that goes out (the name is ASCII, so no
         // character is cut).
         s.name = folderNameOfLength(s.dir, 4000);
         s.expectOpenFailure(denied, 5, EACCES);
         s.trace.resize(os::TraceBlockLimit);
     }},
    {"FifoWithAWriter",
     [](Scene& s) {
         s.name = s.in("fifo");
         ASSERT_EQ(::mkfifo(s.name.c_str(), 0600), 0);
         const int writer = ::open(s.name.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
         ASSERT_GE(writer, 0);
         const auto bytes = patternBytes(4096);
         ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), 4096);
         s.cleanUp.push_back([writer] { ::close(writer); });
         s.expectOpenFailure(denied, 5, EACCES);
     }},
    {"CharacterDevice",
     [](Scene& s) {
         s.name = "/dev/zero";
         s.expectOpenFailure(denied, 5, EACCES);
     }},
    {"FileWhoseLengthReadsAsZeroButHoldsText",
     [](Scene& s) {
         // Such files are read to their end like any other: the stream must
         // still carry no more than the length announced, here none.
         s.name = "/proc/self/status";
         s.content.clear();
     }},
    {"UnixDomainSocket",
     [](Scene& s) {
         s.name = s.in("socket");
         os::Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ASSERT_LT(s.name.size(), sizeof address.sun_path);
         std::copy(s.name.begin(), s.name.end(), address.sun_path);
         ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         s.expectOpenFailure(denied, 5, EACCES);
     }},
    {"SymbolicLinkLoop",
     [](Scene& s) {
         fs::create_symlink("loop", s.dir / "loop");
         s.name = s.in("loop");
         s.expectOpenFailure(badPath, 3, ELOOP);
     }},
    {"DanglingSymbolicLink",
     [](Scene& s) {
         fs::create_symlink("nowhere", s.dir / "dangling");
         s.name = s.in("dangling");
         s.expectOpenFailure(notFound, 2, ENOENT);
     }},
    {"FileWithoutReadPermission",
     [](Scene& s) {
         // Root's power over permissions would let it read anything: given up.
         s.name = s.file("private.bin", 3000);
         fs::permissions(s.dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
         fs::permissions(s.name, fs::perms::none);
         s.inDriver = true;
         s.driverOptions = {"--without-root-access"};
         s.expectOpenFailure(denied, 5, EACCES);
     }},
    {"FileLockedExclusivelyByAnotherProgram",
     [](Scene& s) {
         s.name = s.file("locked.bin", 3000);
         lockInAnotherProcess(s, s.name);
         s.expectOpenFailure(sharing, 11, EWOULDBLOCK);
     }},
    {"FileTruncatedWhileTheTransferWaits",
     [](Scene& s) {
         s.name = s.file("file.bin", 200000);
         s.content.resize(5000);
         s.whileWaiting = [&s] { fs::resize_file(s.name, 5000); };
     }},
    {"FileAppendedToWhileTheTransferWaits",
     [](Scene& s) {
         s.name = s.file("file.bin", 200000);
         const auto more = patternBytes(3000, 5);
         s.content.insert(s.content.end(), more.begin(), more.end());
         s.whileWaiting = [&s, more] {
             os::Fd fd(::open(s.name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
             ASSERT_EQ(::write(fd.get(), more.data(), more.size()), ssize_t(more.size()));
         };
     }},
    {"FileDeletedWhileTheTransferRuns",
     [](Scene& s) {
         s.name = s.file("file.bin", beyondLoopbackBuffers());
         s.afterHeader = [&s] { fs::remove(s.name); };
     }},
    {"FileTruncatedWhileTheTransferRuns",
     [](Scene& s) {
         // What was read before the cut went out; then the stream ends short.
         s.name = s.file("file.bin", beyondLoopbackBuffers());
         s.afterHeader = [&s] { fs::resize_file(s.name, 100000); };
         s.stream = Stream::ShortPrefix;
     }},
    {"FileAppendedToWhileTheTransferRuns",
     [](Scene& s) {
         s.name = s.file("file.bin", beyondLoopbackBuffers());
         s.afterHeader = [&s] {
             const auto more = patternBytes(1 << 20, 3);
             os::Fd fd(::open(s.name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
             ASSERT_EQ(::write(fd.get(), more.data(), more.size()), ssize_t(more.size()));
         };
     }},
    // The largest length the header holds, on a sparse file: no 4 GiB goes
    // out, as the receiver closes once it has the header. The sends after it
    // fail as a broken connection's do.
    {"FileOfTheLargestLengthTheHeaderHolds",
     [](Scene& s) {
         s.name = s.in("largest.bin");
         makeSparseFile(s.name, 0xFFFFFFFFull);
         s.stream = Stream::Header;
         s.announced = 0xFFFFFFFFu;
     }},
    {"NoDescriptorLeftForTheListeningSocket",
     [](Scene& s) {
         s.name = s.file("file.bin", 3000);
         s.inDriver = true;
         s.driverOptions = {"--spare-descriptors", "0"};
         s.expectOpenFailure(tooManyOpen, 4, EMFILE);
         s.stream = Stream::NoReceiver;
     }},
    {"NoDescriptorLeftToAcceptWith",
     [](Scene& s) {
         // Accepting fails at once, before any receiver came: the transfer
         // goes on without one.
         s.name = s.file("file.bin", 3000);
         s.inDriver = true;
         s.driverOptions = {"--spare-descriptors", "1"};
         s.expectOpenFailure(tooManyOpen, 4, EMFILE);
         s.stream = Stream::NoReceiver;
     }},
    {"NoDescriptorLeftForTheFile",
     [](Scene& s) {
         s.name = s.file("file.bin", 3000);
         s.inDriver = true;
         s.driverOptions = {"--spare-descriptors", "2"};
         s.expectOpenFailure(tooManyOpen, 4, EMFILE);
     }},
    {"JustEnoughDescriptors",
     [](Scene& s) {
         s.name = s.file("file.bin", 3000);
         s.inDriver = true;
         s.driverOptions = {"--spare-descriptors", "3"};
     }},
};

} // namespace

class InputTable : public ::testing::TestWithParam<Row> {
protected:
    TempDir m_dir;
};

TEST_P(InputTable, StatesItsOutcomeAndNeverSendsMoreThanAnnounced)
{
    Scene s(m_dir.path());
    GetParam().prepare(s);
    ASSERT_FALSE(HasFatalFailure());
    if (!RealDescriptorShortage &&
        std::find(s.driverOptions.begin(), s.driverOptions.end(), "--spare-descriptors") != s.driverOptions.end())
        GTEST_SKIP() << "a tight open-file limit starves the sanitizers' runtime";

    ReceiverBehaviour behaviour;
    if (s.stream == Stream::Header)
        behaviour.closeAfter = filestream::HeaderWidth;
    if (s.afterHeader)
        behaviour.whenConnected = [&s](int fd) {
            EXPECT_TRUE(waitForBytes(fd, 20s)) << "no header";
            s.afterHeader();
        };
    std::future<Received> received;
    std::string trace;
    std::vector<std::string> boxes;
    bool portOpenDuringABox = false;

    if (s.inDriver) {
        if (s.stream != Stream::NoReceiver)
            received = receiveInBackground(behaviour);
        const DriverRun run = runDriver(s.driverOptions, s.name);
        EXPECT_FALSE(run.timedOut) << "the transfer hung";
        EXPECT_TRUE(run.returned);
        EXPECT_TRUE(run.exitedCleanly);
        trace = run.trace;
        for (const std::string& box : run.boxes)
            boxes.push_back(box.substr(box.find('\n') + 1));
    } else {
        const fs::path saved = fs::current_path();
        if (!s.runIn.empty())
            fs::current_path(s.runIn);
        {
            BoxWatch watch(
                [&](QMessageBox*, const SeenBox&) { portOpenDuringABox |= canConnect(filestream::ListeningPort); });
            trace = transfer(s.name, [&] {
                // Inside a box's wait, nothing listens: a receiver would only wait.
                if (aBoxIsShowing())
                    return;
                if (s.whileWaiting)
                    s.whileWaiting();
                received = receiveInBackground(behaviour);
            });
            for (const SeenBox& box : watch.seen) {
                EXPECT_EQ(box.caption, "Could Not Find File");
                boxes.push_back(box.text.toStdString());
            }
        }
        fs::current_path(saved);
    }

    if (s.stream == Stream::Header)
        EXPECT_TRUE(isBrokenConnectionTrace(trace)) << trace;
    else
        EXPECT_EQ(trace, s.trace);
    if (s.box) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(QString::fromStdString(boxes.front()), QString::fromStdString(*s.box));
        EXPECT_FALSE(portOpenDuringABox);
    } else {
        EXPECT_TRUE(boxes.empty());
    }

    if (s.stream == Stream::NoReceiver) {
        EXPECT_FALSE(received.valid()) << "the port was opened";
    } else {
        ASSERT_TRUE(received.valid()) << "the port never opened";
        const Received result = received.get();
        EXPECT_TRUE(result.connected);
        EXPECT_FALSE(result.timedOut);
        const auto stream = streamOf(s.content);
        switch (s.stream) {
        case Stream::Nothing:
            EXPECT_EQ(result.count, 0u);
            EXPECT_TRUE(result.closedBySender);
            break;
        case Stream::Whole:
            EXPECT_EQ(result.bytes, stream);
            EXPECT_TRUE(result.closedBySender);
            break;
        case Stream::ShortPrefix:
            EXPECT_EQ(result.announced(), s.content.size());
            EXPECT_LT(result.count, stream.size());
            EXPECT_TRUE(isPrefix(result.bytes, stream)) << "the receiver got bytes the file did not hold there";
            EXPECT_TRUE(result.closedBySender);
            break;
        case Stream::Header:
            EXPECT_EQ(result.announced(), s.announced);
            EXPECT_EQ(result.count, filestream::HeaderWidth);
            break;
        case Stream::NoReceiver: break;
        }
    }
    expectNextTransferWorks(m_dir.path());
}

INSTANTIATE_TEST_SUITE_P(Rows, InputTable, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });
