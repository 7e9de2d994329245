// Names in Edit1 that can't, or can only just, be sent, through the real form:
// each row states what the user sees (the exception's message or the status)
// and the bytes the receiver gets. None may hang, crash or send more than the
// header announces; a refused name leaves the form listening, and the next
// receiver is served as usual.
#include "faults.h"

#include "os/fd.h"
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
#include <sys/resource.h>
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

struct InputRow {
    std::string input;
    // Makes what the row needs; gives Edit1's text.
    std::function<std::string()> prepare = {};
    // After the press, before the receiver connects.
    std::function<void()> whileListening = {};
    // While the transfer runs: once the sender waits for the receiver to read.
    std::function<void()> whileSending = {};
    // Parts of the exception's message; none when the file is sent.
    std::vector<std::string> boxSays = {};
    // What the receiver gets after the header, when the file is sent.
    std::function<std::vector<std::uint8_t>()> fileBytes = {};
    std::function<void()> after = {};
};

class InputTable : public FormTest {
protected:
    // A name refused when the receiver connects: the box, nothing sent, the
    // form still listening with the connection open. Then the form is given a
    // file it can send and the next receiver comes: the file goes to the first.
    void expectRefused(const InputRow& row, std::string& outcome)
    {
        const std::vector<std::uint8_t> good = patternBytes(3001, 17);
        const std::filesystem::path goodPath = fileWith(good, "good.bin");
        Form1->StatusBar1->SetSimpleText("earlier outcome");
        BoxWatch boxes;

        press();
        ASSERT_EQ(formState(), FormState::Listening);
        if (row.whileListening)
            row.whileListening();
        os::Fd first(connectTo(Port));
        ASSERT_TRUE(first.valid());
        ASSERT_TRUE(pumpUntil([&] { return !boxes.seen.empty(); }, 30s)) << "no box";

        ASSERT_EQ(boxes.seen.size(), 1u);
        outcome = "box \"" + boxes.texts()[0] + "\"";
        for (const std::string& part : row.boxSays)
            EXPECT_TRUE(contains(boxes.texts()[0], part)) << "box: " << boxes.texts()[0] << "\nlacks: " << part;
        EXPECT_TRUE(boxes.seen[0].format == Qt::PlainText);
        EXPECT_EQ(sends->accepted(), 0u);
        EXPECT_EQ(formsupport::peekAvailable(first.get()), -1) << "nothing sent, and the connection still open";
        EXPECT_EQ(formState(), FormState::Listening);
        EXPECT_EQ(Form1->ServerSocket1->Socket->ActiveConnections(), 1);
        EXPECT_EQ(statusText(), "earlier outcome");

        setEdit1(goodPath.string());
        auto second = receiveInBackground();
        ASSERT_TRUE(pumpUntil([&] { return isReady(second) && Form1->Button1->GetEnabled(); }));
        EXPECT_EQ(formsupport::readToEnd(first.get(), 10s), streamOf(good));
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
            row.whileListening();

        ReceiverBehaviour behaviour;
        behaviour.readWithin = 20s;
        bool sawSenderBlocked = false;
        if (row.whileSending) {
            behaviour.receiveBuffer = 4096;
            behaviour.whenConnected = [&](int fd) {
                sawSenderBlocked = sends->waitUntilSenderBlocked(fd, ~std::uint64_t(0));
                row.whileSending();
            };
        }
        auto receiving = receiveInBackground(behaviour);
        ASSERT_TRUE(pumpUntil([&] { return isReady(receiving) && Form1->Button1->GetEnabled(); }, 120s))
            << (boxes.seen.empty() ? "" : boxes.texts().front());
        Received received = receiving.get();

        outcome = "receiver got " + std::to_string(received.count) + " bytes; status \"" + statusText() + "\"";
        EXPECT_TRUE(wholeStream(row.fileBytes(), received));
        EXPECT_EQ(statusText(), "sent done");
        EXPECT_EQ(formState(), FormState::Idle);
        EXPECT_TRUE(boxes.seen.empty()) << boxes.texts().front();
        if (row.whileSending) {
            EXPECT_TRUE(sawSenderBlocked) << "the file changed before the transfer ran";
        }
    }
};

TEST_F(InputTable, EachNameIsRefusedWithItsReasonOrSentExactly)
{
    const std::vector<std::uint8_t> small = patternBytes(5000, 1);
    const std::vector<std::uint8_t> other = patternBytes(700, 2);
    const std::vector<std::uint8_t> tail = patternBytes(333, 3);
    // A receiver with a small buffer that holds back can't take this much:
    // the sender is still sending it when the file changes.
    const std::vector<std::uint8_t> large = patternBytes(largestBuffers() + (1 << 20), 4);
    const std::filesystem::path origin = std::filesystem::current_path();
    std::optional<WithoutPermissionBypass> withoutBypass;
    std::optional<LockHolder> lockHolder;
    std::optional<FifoRelease> fifoRelease;

    auto is = [](const std::vector<std::uint8_t>& bytes) { return [held = &bytes] { return *held; }; };
    auto append = [&](const std::string& name) {
        std::ofstream grow(dir / name, std::ios::binary | std::ios::app);
        grow.write(reinterpret_cast<const char*>(tail.data()), std::streamsize(tail.size()));
    };
    auto joined = [](std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::string badUtf8 = "bad-\xff\xfe.bin";
    std::string longName = dir.path().string();
    while (longName.size() <= PATH_MAX)
        longName += "/abcdefgh";
    longName += "/file.bin";

    const std::vector<InputRow> rows = {
        {"an empty name",
         [] { return std::string(); },
         {},
         {},
         {"Cannot open file \"\".", "No such file or directory"}},
        {"leading and trailing blanks, a file of that very name",
         [&] {
             fileWith(other, "blanks.bin");
             return fileWith(small, "  blanks.bin  ").string();
         },
         {},
         {},
         {},
         is(small)},
        {"leading and trailing blanks, only the name without them exists",
         [&] {
             fileWith(small, "trimmed.bin");
             return (dir / "  trimmed.bin  ").string();
         },
         {},
         {},
         {"/  trimmed.bin  \".", "No such file or directory"}},
        {"a relative name, against the current folder",
         [&] {
             fileWith(small, "relative.bin");
             std::filesystem::current_path(dir.path());
             return std::string("relative.bin");
         },
         {},
         {},
         {},
         is(small),
         [&] { std::filesystem::current_path(origin); }},
        {"a name longer than PATH_MAX", [&] { return longName; }, {}, {}, {longName, "File name too long"}},
        // The edit box holds text: bytes that are not UTF-8 become U+FFFD there,
        // and the file whose name has those bytes is not found.
        {"bytes that are not valid UTF-8",
         [&] {
             fileWith(small, badUtf8);
             return (dir / badUtf8).string();
         },
         {},
         {},
         {"bad-\xEF\xBF\xBD\xEF\xBF\xBD.bin\".", "No such file or directory"}},
        {"a newline inside the name",
         [&] { return fileWith(small, "line\nbreak.bin").string(); },
         {},
         {},
         {},
         is(small)},
        {"wildcards: nothing is expanded",
         [&] {
             fileWith(small, "w1.bin");
             return (dir / "w*.bin").string();
         },
         {},
         {},
         {"w*.bin\".", "No such file or directory"}},
        {"wildcards: a file of that very name",
         [&] { return fileWith(small, "lit?*.bin").string(); },
         {},
         {},
         {},
         is(small)},
        {"a directory", [&] { return dir.path().string(); }, {}, {}, {"Is a directory"}},
        {"a FIFO",
         [&] {
             std::filesystem::path fifo = dir / "fifo";
             ::mkfifo(fifo.c_str(), 0600);
             fifoRelease.emplace(fifo);
             return fifo.string();
         },
         {},
         {},
         {"It is a FIFO, not a regular file"},
         {},
         [&] { EXPECT_FALSE(fifoRelease->finish()) << "the load blocked on the FIFO"; }},
        {"a character device",
         [] { return std::string("/dev/null"); },
         {},
         {},
         {"\"/dev/null\".", "It is a device, not a regular file"}},
        {"a symbolic-link loop",
         [&] {
             std::filesystem::create_symlink(dir / "loop2", dir / "loop1");
             std::filesystem::create_symlink(dir / "loop1", dir / "loop2");
             return (dir / "loop1").string();
         },
         {},
         {},
         {"Too many levels of symbolic links"}},
        {"a file without read permission",
         [&] {
             std::filesystem::path secret = fileWith(small, "secret.bin");
             ::chmod(secret.c_str(), 0);
             withoutBypass.emplace();
             return secret.string();
         },
         {},
         {},
         {"secret.bin\".", "Permission denied"},
         {},
         [&] { withoutBypass.reset(); }},
        // The form edition takes no lock: it reads the file whole all the same.
        {"a file under an exclusive flock held by another program",
         [&] {
             std::filesystem::path locked = fileWith(small, "locked.bin");
             lockHolder.emplace(locked);
             EXPECT_TRUE(lockHolder->holding());
             return locked.string();
         },
         {},
         {},
         {},
         is(small),
         [&] { lockHolder.reset(); }},
        {"deleted while listening",
         [&] { return fileWith(small, "deleted.bin").string(); },
         [&] { std::filesystem::remove(dir / "deleted.bin"); },
         {},
         {"deleted.bin\".", "No such file or directory"}},
        {"truncated while listening: what is there when the receiver connects",
         [&] { return fileWith(small, "cut.bin").string(); },
         [&] { std::filesystem::resize_file(dir / "cut.bin", 1000); },
         {},
         {},
         [&] { return std::vector<std::uint8_t>(small.begin(), small.begin() + 1000); }},
        {"appended to while listening: what is there when the receiver connects",
         [&] { return fileWith(small, "grown.bin").string(); },
         [&] { append("grown.bin"); },
         {},
         {},
         [&] { return joined(small, tail); }},
        // Once the receiver has connected the file is in memory: the loaded copy goes out.
        {"deleted during the transfer",
         [&] { return fileWith(large, "deleted-late.bin").string(); },
         {},
         [&] { std::filesystem::remove(dir / "deleted-late.bin"); },
         {},
         is(large)},
        {"truncated during the transfer",
         [&] { return fileWith(large, "cut-late.bin").string(); },
         {},
         [&] { std::filesystem::resize_file(dir / "cut-late.bin", 0); },
         {},
         is(large)},
        {"appended to during the transfer",
         [&] { return fileWith(large, "grown-late.bin").string(); },
         {},
         [&] { append("grown-late.bin"); },
         {},
         is(large)},
    };

    for (const InputRow& row : rows) {
        SCOPED_TRACE(row.input);
        sends->reset();
        setEdit1(row.prepare());
        std::string outcome;
        if (row.boxSays.empty())
            expectSent(row, outcome);
        else
            expectRefused(row, outcome);
        if (row.after)
            row.after();
        if (outcome.size() > 300)
            outcome = outcome.substr(0, 150) + "..." + outcome.substr(outcome.size() - 100);
        std::cout << "[ row ] " << row.input << ": " << outcome << std::endl;
        renewForm();
    }
}

// The sanitizers' runtime needs descriptors of its own to check memory; with
// none left it reports faults that aren't there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderSanitizer = true;
#else
constexpr bool UnderSanitizer = false;
#endif

int highestOpenDescriptor()
{
    int highest = 0;
    for (const auto& [fd, target] : openDescriptors())
        highest = std::max(highest, fd);
    return highest;
}

TEST_F(InputTable, TooManyOpenFilesWhenTheReceiverConnectsIsRefusedAndTheFormLivesOn)
{
    if (UnderSanitizer)
        GTEST_SKIP() << "the sanitizer's runtime needs descriptors of its own";
    const std::vector<std::uint8_t> content = patternBytes(20000, 5);
    setEdit1(fileWith(content, "payload.bin").string());
    BoxWatch boxes;

    press();
    ASSERT_EQ(formState(), FormState::Listening);
    os::Fd first(connectTo(Port));
    ASSERT_TRUE(first.valid());

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    std::vector<os::Fd> filler;
    {
        rlimit low = saved;
        low.rlim_cur = rlim_t(highestOpenDescriptor() + 32);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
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
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    }
    std::cout << "[ row ] too many open files: box \"" << boxes.texts()[0] << "\"" << std::endl;
    EXPECT_TRUE(contains(boxes.texts()[0], "payload.bin\". Too many open files")) << boxes.texts()[0];
    EXPECT_EQ(sends->accepted(), 0u);
    EXPECT_EQ(formsupport::peekAvailable(first.get()), -1);
    EXPECT_EQ(formState(), FormState::Listening);

    // With descriptors to spare again, the next receiver brings the transfer to the first.
    auto second = receiveInBackground();
    ASSERT_TRUE(pumpUntil([&] { return isReady(second) && Form1->Button1->GetEnabled(); }));
    EXPECT_EQ(formsupport::readToEnd(first.get(), 10s), streamOf(content));
    EXPECT_EQ(second.get().count, 0u);
    EXPECT_EQ(statusText(), "sent done");
    EXPECT_EQ(formState(), FormState::Idle);
}

} // namespace
