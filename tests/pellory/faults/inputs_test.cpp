// Names in Edit1 that can't, or can only just, be sent, through the real form:
// each row states what the user sees (the exception's message or the status)
// and the bytes the receiver gets. None may hang, crash or send more than the
// header announces; a refused name leaves the form listening, and the next
// receiver is served as usual.
#include "faults.h"

#include "open_file_limit.h"
#include "os/fd.h"
#include "os/seam.h"
#include "process_state.h"

#include <QCoreApplication>

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace faults;
using namespace testsupport;

namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// While it lives, this thread reads and writes files as their permission bits
// say, though it runs as root: the capabilities that bypass them are dropped
// from its effective set (and kept in the permitted set, to come back).
class WithoutPermissionBypass {
public:
    WithoutPermissionBypass()
    {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_dropped = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~WithoutPermissionBypass()
    {
        if (m_dropped)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    WithoutPermissionBypass(const WithoutPermissionBypass&) = delete;
    WithoutPermissionBypass& operator=(const WithoutPermissionBypass&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
};

// Another process that holds an exclusive lock on a file until it is ended.
class LockHolder {
public:
    explicit LockHolder(const std::filesystem::path& path)
    {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
                ::_exit(1);
            char byte = 1;
            (void)!::write(ready[1], &byte, 1);
            ::pause(); // until ended
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        m_holding = m_pid > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~LockHolder()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool holding() const { return m_holding; }

private:
    pid_t m_pid = -1;
    bool m_holding = false;
};

// Opens the FIFO for writing if the form is still stuck in opening it after a
// while, so that a load that blocks fails the row rather than hanging the test.
class FifoRelease {
public:
    explicit FifoRelease(std::filesystem::path fifo)
        : m_release(std::async(std::launch::async, [this, fifo] {
              if (m_done.get_future().wait_for(20s) == std::future_status::ready)
                  return false;
              ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
              return true;
          }))
    {
    }
    // True when the form had to be released.
    bool finish()
    {
        m_done.set_value();
        return m_release.get();
    }

private:
    std::promise<void> m_done;
    std::future<bool> m_release;
};

// What a row's steps work on: the test's folder, the contents its files hold,
// and what a row holds while it runs (ended with the row, passed or failed).
struct Scene {
    explicit Scene(const TempDir& folder) : dir(folder) {}
    ~Scene() { std::filesystem::current_path(origin); }

    std::filesystem::path file(const std::vector<std::uint8_t>& content, const std::string& name) const
    {
        writeFile(dir / name, content);
        return dir / name;
    }
    void append(const std::string& name) const
    {
        std::ofstream grow(dir / name, std::ios::binary | std::ios::app);
        grow.write(reinterpret_cast<const char*>(tail.data()), std::streamsize(tail.size()));
    }

    const TempDir& dir;
    const std::vector<std::uint8_t> small = patternBytes(5000, 1);
    const std::vector<std::uint8_t> other = patternBytes(700, 2);
    const std::vector<std::uint8_t> tail = patternBytes(333, 3);
    const std::filesystem::path origin = std::filesystem::current_path();
    std::optional<WithoutPermissionBypass> withoutBypass;
    std::optional<LockHolder> lockHolder;
    std::optional<FifoRelease> fifoRelease;
};

// A receiver with a small buffer that holds back can't take this much: the
// sender is still sending it when the file changes.
const std::vector<std::uint8_t>& large()
{
    static const std::vector<std::uint8_t> bytes = patternBytes(largestBuffers() + (1 << 20), 4);
    return bytes;
}

std::vector<std::uint8_t> joined(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::string badUtf8 = "bad-\xff\xfe.bin";

std::string longerThanPathMax(const TempDir& dir)
{
    std::string name = dir.path().string();
    while (name.size() <= PATH_MAX)
        name += "/abcdefgh";
    return name + "/file.bin";
}

struct InputRow {
    const char* name;
    std::string input;
    // Makes what the row needs; gives Edit1's text.
    std::function<std::string(Scene&)> prepare = {};
    // After the press, before the receiver connects.
    std::function<void(Scene&)> whileListening = {};
    // While the transfer runs: once the sender waits for the receiver to read.
    std::function<void(Scene&)> whileSending = {};
    // Parts of the exception's message; none when the file is sent. Given the scene's Edit1 text.
    std::function<std::vector<std::string>(const std::string& text)> boxSays = {};
    // What the receiver gets after the header, when the file is sent.
    std::function<std::vector<std::uint8_t>(Scene&)> fileBytes = {};
    std::function<void(Scene&)> after = {};
};

// Rows are known by their names, in test names and failure messages alike.
void PrintTo(const InputRow& row, std::ostream* out)
{
    *out << row.name;
}

std::function<std::vector<std::string>(const std::string&)> says(std::vector<std::string> parts)
{
    return [parts](const std::string&) { return parts; };
}

std::function<std::vector<std::uint8_t>(Scene&)> smallFile()
{
    return [](Scene& s) { return s.small; };
}

std::function<std::vector<std::uint8_t>(Scene&)> largeFile()
{
    return [](Scene&) { return large(); };
}

const InputRow inputRows[] = {
    {"EmptyName",
     "an empty name",
     [](Scene&) { return std::string(); },
     {},
     {},
     says({"Cannot open file \"\".", "No such file or directory"})},
    {"BlanksAroundAFileOfThatVeryName",
     "leading and trailing blanks, a file of that very name",
     [](Scene& s) {
         s.file(s.other, "blanks.bin");
         return s.file(s.small, "  blanks.bin  ").string();
     },
     {},
     {},
     {},
     smallFile()},
    {"BlanksAroundWhereOnlyTheTrimmedNameExists",
     "leading and trailing blanks, only the name without them exists",
     [](Scene& s) {
         s.file(s.small, "trimmed.bin");
         return (s.dir / "  trimmed.bin  ").string();
     },
     {},
     {},
     says({"/  trimmed.bin  \".", "No such file or directory"})},
    {"RelativeName",
     "a relative name, against the current folder",
     [](Scene& s) {
         s.file(s.small, "relative.bin");
         std::filesystem::current_path(s.dir.path());
         return std::string("relative.bin");
     },
     {},
     {},
     {},
     smallFile()},
    {"LongerThanPathMax",
     "a name longer than PATH_MAX",
     [](Scene& s) { return longerThanPathMax(s.dir); },
     {},
     {},
     [](const std::string& text) { return std::vector<std::string>{text, "File name too long"}; }},
    // The edit box holds text: bytes that are not UTF-8 become U+FFFD there,
    // and the file whose name has those bytes is not found.
    {"NotValidUtf8",
     "bytes that are not valid UTF-8",
     [](Scene& s) {
         s.file(s.small, badUtf8);
         return (s.dir / badUtf8).string();
     },
     {},
     {},
     says({"bad-\xEF\xBF\xBD\xEF\xBF\xBD.bin\".", "No such file or directory"})},
    {"NewlineInside",
     "a newline inside the name",
     [](Scene& s) { return s.file(s.small, "line\nbreak.bin").string(); },
     {},
     {},
     {},
     smallFile()},
    {"WildcardsNotExpanded",
     "wildcards: nothing is expanded",
     [](Scene& s) {
         s.file(s.small, "w1.bin");
         return (s.dir / "w*.bin").string();
     },
     {},
     {},
     says({"w*.bin\".", "No such file or directory"})},
    {"WildcardsAFileOfThatVeryName",
     "wildcards: a file of that very name",
     [](Scene& s) { return s.file(s.small, "lit?*.bin").string(); },
     {},
     {},
     {},
     smallFile()},
    {"Directory", "a directory", [](Scene& s) { return s.dir.path().string(); }, {}, {}, says({"Is a directory"})},
    {"Fifo",
     "a FIFO",
     [](Scene& s) {
         std::filesystem::path fifo = s.dir / "fifo";
         ::mkfifo(fifo.c_str(), 0600);
         s.fifoRelease.emplace(fifo);
         return fifo.string();
     },
     {},
     {},
     says({"It is a FIFO, not a regular file"}),
     {},
     [](Scene& s) { EXPECT_FALSE(s.fifoRelease->finish()) << "the load blocked on the FIFO"; }},
    {"CharacterDevice",
     "a character device",
     [](Scene&) { return std::string("/dev/null"); },
     {},
     {},
     says({"\"/dev/null\".", "It is a device, not a regular file"})},
    {"SymbolicLinkLoop",
     "a symbolic-link loop",
     [](Scene& s) {
         std::filesystem::create_symlink(s.dir / "loop2", s.dir / "loop1");
         std::filesystem::create_symlink(s.dir / "loop1", s.dir / "loop2");
         return (s.dir / "loop1").string();
     },
     {},
     {},
     says({"Too many levels of symbolic links"})},
    {"WithoutReadPermission",
     "a file without read permission",
     [](Scene& s) {
         std::filesystem::path secret = s.file(s.small, "secret.bin");
         ::chmod(secret.c_str(), 0);
         s.withoutBypass.emplace();
         return secret.string();
     },
     {},
     {},
     says({"secret.bin\".", "Permission denied"})},
    // The form edition takes no lock: it reads the file whole all the same.
    {"UnderAnotherProgramsExclusiveFlock",
     "a file under an exclusive flock held by another program",
     [](Scene& s) {
         std::filesystem::path locked = s.file(s.small, "locked.bin");
         s.lockHolder.emplace(locked);
         EXPECT_TRUE(s.lockHolder->holding());
         return locked.string();
     },
     {},
     {},
     {},
     smallFile()},
    {"DeletedWhileListening",
     "deleted while listening",
     [](Scene& s) { return s.file(s.small, "deleted.bin").string(); },
     [](Scene& s) { std::filesystem::remove(s.dir / "deleted.bin"); },
     {},
     says({"deleted.bin\".", "No such file or directory"})},
    {"TruncatedWhileListening",
     "truncated while listening: what is there when the receiver connects",
     [](Scene& s) { return s.file(s.small, "cut.bin").string(); },
     [](Scene& s) { std::filesystem::resize_file(s.dir / "cut.bin", 1000); },
     {},
     {},
     [](Scene& s) { return std::vector<std::uint8_t>(s.small.begin(), s.small.begin() + 1000); }},
    {"AppendedToWhileListening",
     "appended to while listening: what is there when the receiver connects",
     [](Scene& s) { return s.file(s.small, "grown.bin").string(); },
     [](Scene& s) { s.append("grown.bin"); },
     {},
     {},
     [](Scene& s) { return joined(s.small, s.tail); }},
    // The largest length the header holds, on a sparse file, where the memory
    // at hand is too little for it: the memory refusal, not the size refusal.
    {"LargestLengthTheHeaderHoldsWithTooLittleMemory",
     "4,294,967,295 bytes, with 1 GiB of memory available",
     [](Scene& s) {
         makeSparseFile(s.dir / "largest.bin", 0xFFFFFFFFull);
         os::systemCalls().memoryAvailable = [] { return std::uint64_t(1) << 30; };
         return (s.dir / "largest.bin").string();
     },
     {},
     {},
     says({"Out of memory: file", "largest.bin\" has 4294967295 bytes, but only 1073741824 bytes"})},
    // One byte more than the header holds: the size refusal, whatever the memory.
    {"OneByteMoreThanTheHeaderHolds",
     "4,294,967,296 bytes",
     [](Scene& s) {
         makeSparseFile(s.dir / "too-long.bin", 0x100000000ull);
         return (s.dir / "too-long.bin").string();
     },
     {},
     {},
     says({"too-long.bin\": it has 4294967296 bytes, more than the 4294967295 a memory stream holds"})},
    // Once the receiver has connected the file is in memory: the loaded copy goes out.
    {"DeletedDuringTheTransfer",
     "deleted during the transfer",
     [](Scene& s) { return s.file(large(), "deleted-late.bin").string(); },
     {},
     [](Scene& s) { std::filesystem::remove(s.dir / "deleted-late.bin"); },
     {},
     largeFile()},
    {"TruncatedDuringTheTransfer",
     "truncated during the transfer",
     [](Scene& s) { return s.file(large(), "cut-late.bin").string(); },
     {},
     [](Scene& s) { std::filesystem::resize_file(s.dir / "cut-late.bin", 0); },
     {},
     largeFile()},
    // Every byte written over in place, the file's size kept: the copy taken
    // before the first byte goes out is what arrives.
    {"RewrittenDuringTheTransfer",
     "rewritten in place during the transfer",
     [](Scene& s) { return s.file(large(), "rewritten-late.bin").string(); },
     {},
     [](Scene& s) {
         const auto others = patternBytes(large().size(), 5);
         std::fstream rewrite(s.dir / "rewritten-late.bin", std::ios::binary | std::ios::in | std::ios::out);
         rewrite.write(reinterpret_cast<const char*>(others.data()), std::streamsize(others.size()));
     },
     {},
     largeFile()},
    {"AppendedToDuringTheTransfer",
     "appended to during the transfer",
     [](Scene& s) { return s.file(large(), "grown-late.bin").string(); },
     {},
     [](Scene& s) { s.append("grown-late.bin"); },
     {},
     largeFile()},
};

class InputTable : public PelloryFormTest {
protected:
    // A name refused when the receiver connects: the box, nothing sent, the
    // form still listening with the connection open. Then the form is given a
    // file it can send and the next receiver comes: the file goes to the first.
    void expectRefused(const InputRow& row, const std::vector<std::string>& boxSays, std::string& outcome)
    {
        const std::vector<std::uint8_t> good = patternBytes(3001, 17);
        const std::filesystem::path goodPath = fileWith(good, "good.bin");
        Form1->StatusBar1->SetSimpleText("earlier outcome");
        BoxWatch boxes;

        press();
        ASSERT_EQ(formState(), FormState::Listening);
        if (row.whileListening)
            row.whileListening(scene);
        os::Fd first(connectTo(Port));
        ASSERT_TRUE(first.valid());
        ASSERT_TRUE(pumpUntil([&] { return !boxes.seen.empty(); }, 30s)) << "no box";

        ASSERT_EQ(boxes.seen.size(), 1u);
        outcome = "box \"" + boxes.texts()[0] + "\"";
        for (const std::string& part : boxSays)
            EXPECT_TRUE(contains(boxes.texts()[0], part)) << "box: " << boxes.texts()[0] << "\nlacks: " << part;
        EXPECT_TRUE(boxes.seen[0].format == Qt::PlainText);
        EXPECT_EQ(sends->accepted(), 0u);
        EXPECT_EQ(peekAvailable(first.get()), -1) << "nothing sent, and the connection still open";
        EXPECT_EQ(formState(), FormState::Listening);
        EXPECT_EQ(Form1->ServerSocket1->Socket->ActiveConnections(), 1);
        EXPECT_EQ(statusText(), "earlier outcome");

        setEdit1(goodPath.string());
        auto second = receiveInBackground();
        ASSERT_TRUE(pumpUntil([&] { return isReady(second) && Form1->Button1->GetEnabled(); }));
        EXPECT_EQ(readToEnd(first.get(), 10s).bytes, streamOf(good));
        EXPECT_EQ(second.get().count, 0u);
        EXPECT_EQ(statusText(), "sent done");
        EXPECT_EQ(formState(), FormState::Idle);
        EXPECT_EQ(boxes.seen.size(), 1u);
    }

    // A name that is sent: exactly the bytes the row names, "sent done", idle.
    void expectSent(const InputRow& row, std::string& outcome)
    {
        BoxWatch boxes;
        press();
        ASSERT_EQ(formState(), FormState::Listening);
        if (row.whileListening)
            row.whileListening(scene);

        ReceiverBehaviour behaviour;
        behaviour.readWithin = 20s;
        bool sawSenderBlocked = false;
        if (row.whileSending) {
            behaviour.receiveBuffer = 4096;
            behaviour.whenConnected = [&](int fd) {
                sawSenderBlocked = sends->waitUntilSenderBlocked(fd, ~std::uint64_t(0));
                row.whileSending(scene);
            };
        }
        auto receiving = receiveInBackground(behaviour);
        ASSERT_TRUE(pumpUntil([&] { return isReady(receiving) && Form1->Button1->GetEnabled(); }, 120s))
            << (boxes.seen.empty() ? "" : boxes.texts().front());
        Received received = receiving.get();

        outcome = "receiver got " + std::to_string(received.count) + " bytes; status \"" + statusText() + "\"";
        EXPECT_TRUE(wholeStream(row.fileBytes(scene), received));
        EXPECT_EQ(statusText(), "sent done");
        EXPECT_EQ(formState(), FormState::Idle);
        EXPECT_TRUE(boxes.seen.empty()) << boxes.texts().front();
        if (row.whileSending) {
            EXPECT_TRUE(sawSenderBlocked) << "the file changed before the transfer ran";
        }
    }

    Scene scene{dir};
};

class InputRows : public InputTable, public ::testing::WithParamInterface<InputRow> {};

// Each name is refused with its reason, or sent exactly.
TEST_P(InputRows, RefusedWithItsReasonOrSentExactly)
{
    const InputRow& row = GetParam();
    const std::string text = row.prepare(scene);
    setEdit1(text);
    std::string outcome;
    if (row.boxSays)
        expectRefused(row, row.boxSays(text), outcome);
    else
        expectSent(row, outcome);
    if (row.after)
        row.after(scene);
    if (outcome.size() > 300)
        outcome = outcome.substr(0, 150) + "..." + outcome.substr(outcome.size() - 100);
    std::cout << "[ row ] " << row.input << ": " << outcome << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Names, InputRows, ::testing::ValuesIn(inputRows),
                         [](const ::testing::TestParamInfo<InputRow>& info) { return std::string(info.param.name); });

TEST_F(InputTable, TooManyOpenFilesWhenTheReceiverConnectsIsRefusedAndTheFormLivesOn)
{
    if (!RealDescriptorShortage)
        GTEST_SKIP() << "the sanitizer's runtime needs descriptors of its own";
    const std::vector<std::uint8_t> content = patternBytes(20000, 5);
    setEdit1(fileWith(content, "payload.bin").string());
    BoxWatch boxes;

    press();
    ASSERT_EQ(formState(), FormState::Listening);
    os::Fd first(connectTo(Port));
    ASSERT_TRUE(first.valid());

    std::vector<os::Fd> filler;
    {
        const OpenFileLimit limit(highestOpenDescriptor() + 32);
        ASSERT_TRUE(limit.lowered());
        for (;;) {
            int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                ASSERT_EQ(errno, EMFILE);
                break;
            }
            filler.emplace_back(fd);
        }
        // One left: the accept takes it, and nothing remains for the file.
        filler.pop_back();
        ASSERT_TRUE(pumpUntil([&] { return !boxes.seen.empty(); }, 30s)) << "no box";
        filler.clear();
    }
    std::cout << "[ row ] too many open files: box \"" << boxes.texts()[0] << "\"" << std::endl;
    EXPECT_TRUE(contains(boxes.texts()[0], "payload.bin\". Too many open files")) << boxes.texts()[0];
    EXPECT_EQ(sends->accepted(), 0u);
    EXPECT_EQ(peekAvailable(first.get()), -1);
    EXPECT_EQ(formState(), FormState::Listening);

    // With descriptors to spare again, the next receiver brings the transfer to the first.
    auto second = receiveInBackground();
    ASSERT_TRUE(pumpUntil([&] { return isReady(second) && Form1->Button1->GetEnabled(); }));
    EXPECT_EQ(readToEnd(first.get(), 10s).bytes, streamOf(content));
    EXPECT_EQ(second.get().count, 0u);
    EXPECT_EQ(statusText(), "sent done");
    EXPECT_EQ(formState(), FormState::Idle);
}

} // namespace
