// TMemoryStream::LoadFromFile on real files (sparse ones for huge sizes), and
// reading the loaded copy in pieces.
#include "child_process.h"
#include "event_loop.h"
#include "files.h"
#include "filestream/filestream.h"
#include "os/memory.h"
#include "process_state.h"
#include "seam_restorer.h"
#include "vcl/Classes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace testsupport;

using ::testing::HasSubstr;

namespace {

std::vector<std::uint8_t> contentOf(const TMemoryStream& stream)
{
    auto* bytes = static_cast<const std::uint8_t*>(stream.Memory());
    return bytes ? std::vector<std::uint8_t>(bytes, bytes + stream.GetSize()) : std::vector<std::uint8_t>{};
}

// Runs a load expected to fail; the stream must keep what it held before.
template <class Expected>
std::string failedLoad(const std::string& name)
{
    TMemoryStream stream;
    TempDir dir;
    writeFile(dir / "before", {1, 2, 3});
    stream.LoadFromFile((dir / "before").string());
    try {
        stream.LoadFromFile(name);
    } catch (const Expected& e) {
        EXPECT_EQ(contentOf(stream), (std::vector<std::uint8_t>{1, 2, 3})) << name;
        return e.Message.str();
    } catch (const Exception& e) {
        ADD_FAILURE() << name << ": unexpected exception type: " << e.Message.str();
        return {};
    }
    ADD_FAILURE() << name << ": loaded";
    return {};
}

TEST(MemoryStream, LoadsWholeFilesAndReadsThemInPieces)
{
    constexpr std::size_t Piece = filestream::PieceSize;
    TempDir dir;
    for (std::size_t size : {std::size_t(0), std::size_t(1), Piece, Piece + 1, std::size_t(70000)}) {
        const auto bytes = patternBytes(size, std::uint32_t(size));
        writeFile(dir / "file", bytes);
        TMemoryStream stream;
        stream.LoadFromFile((dir / "file").string());
        EXPECT_EQ(stream.GetSize(), std::int64_t(size));
        EXPECT_EQ(stream.GetPosition(), 0);
        EXPECT_EQ(contentOf(stream), bytes);
        // The copy is the file as loaded: writing the file again changes nothing in it.
        writeFile(dir / "file", patternBytes(size, std::uint32_t(size) + 1));

        std::vector<std::uint8_t> read;
        std::vector<int> counts;
        std::uint8_t piece[Piece];
        int n = 0;
        do {
            n = stream.Read(piece, sizeof piece);
            counts.push_back(n);
            read.insert(read.end(), piece, piece + n);
        } while (n > 0);
        EXPECT_EQ(read, bytes) << size;
        std::vector<int> expected;
        for (std::size_t left = size; left > 0; left -= std::min(left, Piece))
            expected.push_back(int(std::min(left, Piece)));
        expected.push_back(0);
        EXPECT_EQ(counts, expected) << size;
        EXPECT_EQ(stream.GetPosition(), std::int64_t(size));

        // Loading again starts reading from the first byte; Clear empties the stream.
        writeFile(dir / "file", bytes);
        stream.LoadFromFile((dir / "file").string());
        EXPECT_EQ(stream.GetPosition(), 0);
        stream.Clear();
        EXPECT_EQ(stream.GetSize(), 0);
        EXPECT_EQ(stream.Memory(), nullptr);
        EXPECT_EQ(stream.Read(piece, sizeof piece), 0);
    }
}

// The pieces come from the memory file, its mapping filled as they are read so
// that the process's resident size shows the copy. Where the kernel gives fewer
// bytes, none, or maps no pages (a kernel before 5.14), the pieces still come
// whole, from the mapping, and the copy still shows.
TEST(MemoryStream, ReadingShowsTheCopyInTheProcessMemoryAndFailedReadsOrMappingsReadThroughTheMapping)
{
    constexpr std::size_t Size = (8u << 20) + 70000; // four steps of the mapping and a part
    TempDir dir;
    const auto bytes = patternBytes(Size, 7);
    writeFile(dir / "file", bytes);
    SeamRestorer restore;
    const auto real = os::realSystemCalls();

    struct Case {
        const char* what;
        std::size_t readAtMost; // bytes a read gives at the most
        int readsBeforeFailing; // -1: none fails
        int mappingsBeforeFailing;
    } cases[] = {
        {"nothing fails", Size, -1, -1},        {"reads come short", 1000, -1, -1},
        {"the first read fails", Size, 0, -1},  {"a read fails midway", Size, 40, -1},
        {"no page can be mapped", Size, -1, 0}, {"mapping fails midway", Size, -1, 2},
    };
    for (const auto& c : cases) {
        int reads = 0;
        int mappings = 0;
        os::systemCalls().readAt = [&](int fd, void* buffer, std::size_t size, std::uint64_t offset) -> ssize_t {
            if (c.readsBeforeFailing >= 0 && reads++ >= c.readsBeforeFailing) {
                errno = EIO;
                return -1;
            }
            return real.readAt(fd, buffer, std::min(size, c.readAtMost), offset);
        };
        os::systemCalls().populate = [&](void* start, std::size_t size) {
            if (c.mappingsBeforeFailing >= 0 && mappings++ >= c.mappingsBeforeFailing) {
                errno = EINVAL;
                return -1;
            }
            return real.populate(start, size);
        };
        // The form edition's pieces, and pieces that cross a window or more.
        for (const std::size_t pieceSize : {filestream::PieceSize, std::size_t(100003)}) {
            reads = mappings = 0;
            TMemoryStream stream;
            stream.LoadFromFile((dir / "file").string());
            const std::uint64_t before = statusBytes("RssShmem");
            std::vector<std::uint8_t> read;
            std::vector<std::uint8_t> piece(pieceSize);
            for (int n; (n = stream.Read(piece.data(), int(pieceSize))) > 0;)
                read.insert(read.end(), piece.data(), piece.data() + n);
            EXPECT_TRUE(read == bytes) << c.what << ", pieces of " << pieceSize;
            EXPECT_GE(statusBytes("RssShmem"), before + os::copyStorageFootprint(Size)) << c.what;
        }
    }
}

TEST(MemoryStream, WhatCannotBeOpenedIsRefusedNamingTheFileAndTheReason)
{
    TempDir dir;
    writeFile(dir / "plain", {9});
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    int unixSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (dir / "socket").c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(unixSocket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct Case {
        std::string name;
        std::string reason;
    } cases[] = {
        {(dir / "missing").string(), "No such file or directory"}, {"", "No such file or directory"},
        {(dir / "plain" / "below").string(), "Not a directory"},   {dir.path().string(), "Is a directory"},
        {(dir / "fifo").string(), "FIFO, not a regular file"},     {"/dev/zero", "device, not a regular file"},
        {(dir / "socket").string(), "No such device or address"},
    };
    for (const auto& c : cases) {
        // A load that blocked would hang here: bound it, and free it by writing.
        auto load = std::async(std::launch::async, [&] { return failedLoad<EFOpenError>(c.name); });
        if (load.wait_for(20s) != std::future_status::ready) {
            ::close(::open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK));
            FAIL() << c.name << ": the load blocked";
        }
        std::string message = load.get();
        EXPECT_THAT(message, HasSubstr("\"" + c.name + "\"")) << c.name;
        EXPECT_THAT(message, HasSubstr(c.reason)) << c.name;
    }
    ::close(unixSocket);
}

TEST(MemoryStream, AFileWithoutReadPermissionIsRefused)
{
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    writeFile(dir / "secret", {1, 2, 3});
    ASSERT_EQ(::chmod((dir / "secret").c_str(), 0), 0);
    const std::string name = (dir / "secret").string();

    if (::geteuid() != 0) {
        EXPECT_THAT(failedLoad<EFOpenError>(name), HasSubstr("Permission denied"));
        return;
    }
    // Root reads any file: try it as nobody, in a child.
    const ChildOutcome outcome = runForked([&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            return 3;
        try {
            TMemoryStream stream;
            stream.LoadFromFile(name);
        } catch (const EFOpenError& e) {
            return e.Message.str().find("Permission denied") != std::string::npos ? 0 : 1;
        } catch (...) {
        }
        return 2;
    });
    ASSERT_TRUE(outcome.ended && outcome.signal == 0);
    EXPECT_EQ(outcome.exitCode, 0) << "3: could not become nobody, 2: loaded or wrong exception, 1: wrong reason";
}

// Counts the copies and memory checks a load makes, passing them to the real calls.
struct CountedCalls {
    CountedCalls()
    {
        auto real = os::realSystemCalls();
        os::systemCalls().copyFile = [this, real](int toFd, int fromFd, std::size_t size) {
            ++copies;
            return real.copyFile(toFd, fromFd, size);
        };
        os::systemCalls().memoryAvailable = [this, real] {
            ++memoryChecks;
            return real.memoryAvailable();
        };
    }
    int copies = 0;
    int memoryChecks = 0;
    SeamRestorer restore;
};

TEST(MemoryStream, FilesOf4GiBOrMoreAreRefusedFromTheirSizeBeforeAnythingIsRead)
{
    TempDir dir;
    for (std::uint64_t size : {0x100000000ull, 0x100000005ull}) {
        makeSparseFile(dir / "huge", size);
        CountedCalls counted;
        std::string message = failedLoad<EFOpenError>((dir / "huge").string());
        EXPECT_THAT(message, HasSubstr(std::to_string(size)));
        EXPECT_THAT(message, HasSubstr(std::to_string(filestream::LargestLength)));
        EXPECT_EQ(counted.copies, 1) << "only the 3-byte file loaded before";
        EXPECT_EQ(counted.memoryChecks, 1) << "only the 3-byte file loaded before";
    }
}

std::uint64_t addressSpaceInUse()
{
    return testsupport::statusBytes("VmSize");
}

// Loading and clearing gives back every byte of memory and address space the
// copy took, and keeps no descriptor of it open.
TEST(MemoryStream, ClearGivesTheCopyBackAndNoDescriptorOfItStaysOpen)
{
    TempDir dir;
    const auto bytes = patternBytes((2u << 20) + 1);
    writeFile(dir / "file", bytes);
    TMemoryStream stream;
    stream.LoadFromFile((dir / "file").string());
    EXPECT_EQ(contentOf(stream), bytes);
    stream.Clear();

    const std::uint64_t before = addressSpaceInUse();
    const auto descriptors = openDescriptors();
    for (int round = 0; round < 64; ++round) {
        stream.LoadFromFile((dir / "file").string());
        stream.Clear();
    }
    // A copy kept would be 2 MiB a round.
    EXPECT_LT(addressSpaceInUse(), before + (16u << 20));
    EXPECT_EQ(openDescriptors(), descriptors);
}

// The copy's storage is whole pages: a file of a page and a byte needs two.
TEST(MemoryStream, AFileLargerThanTheMemoryAvailableIsRefusedBeforeReading)
{
    const std::uint64_t page = std::uint64_t(::sysconf(_SC_PAGESIZE));
    TempDir dir;
    writeFile(dir / "file", patternBytes(page + 1));
    SeamRestorer restore;
    int copies = 0;
    auto realCopy = os::realSystemCalls().copyFile;
    os::systemCalls().copyFile = [&](int toFd, int fromFd, std::size_t size) {
        ++copies;
        return realCopy(toFd, fromFd, size);
    };
    os::systemCalls().memoryAvailable = [page] { return 2 * page - 1; };
    std::string message = failedLoad<EOutOfMemory>((dir / "file").string());
    EXPECT_THAT(message, HasSubstr("Out of memory"));
    EXPECT_THAT(message, HasSubstr("\"" + (dir / "file").string() + "\""));
    EXPECT_EQ(copies, 1) << "only the 3-byte file loaded before";

    os::systemCalls().memoryAvailable = [page] { return 2 * page; };
    TMemoryStream stream;
    stream.LoadFromFile((dir / "file").string());
    EXPECT_EQ(stream.GetSize(), std::int64_t(page + 1));
}

TEST(MemoryStream, UnderARealAddressSpaceLimitAFileTooBigIsOutOfMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer reserves address space far beyond any limit set here";
#else
    if (os::availableMemory() < (1ull << 30))
        GTEST_SKIP() << "less than 1 GiB of memory available";
    TempDir dir;
    makeSparseFile(dir / "big", 1ull << 30);
    // In a child, whose address space may be limited to 256 MiB more than it uses.
    const ChildOutcome outcome = runForked([&] {
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = rlim_t(addressSpaceInUse() + (256u << 20));
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            return 3;
        try {
            TMemoryStream stream;
            stream.LoadFromFile((dir / "big").string());
        } catch (const EOutOfMemory&) {
            return 0;
        } catch (...) {
        }
        return 1;
    });
    ASSERT_TRUE(outcome.ended && outcome.signal == 0);
    EXPECT_EQ(outcome.exitCode, 0) << "3: no limit could be set, 1: loaded or another exception";
#endif
}

// The process's file size limit (ulimit -f) holds for a file in memory too, and
// a write past it kills the process: a file larger than the limit still loads,
// and reads back whole.
TEST(MemoryStream, UnderAFileSizeLimitALargerFileLoadsWhole)
{
    TempDir dir;
    const auto bytes = patternBytes(300000);
    writeFile(dir / "file", bytes);
    const ChildOutcome outcome = runForked([&] {
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 65536;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 3;
        try {
            TMemoryStream stream;
            stream.LoadFromFile((dir / "file").string());
            std::vector<std::uint8_t> read(bytes.size() + 1);
            std::size_t got = 0;
            for (int n; (n = stream.Read(read.data() + got, filestream::PieceSize)) > 0;)
                got += std::size_t(n);
            read.resize(got);
            return read == bytes && contentOf(stream) == bytes ? 0 : 1;
        } catch (...) {
        }
        return 2;
    });
    ASSERT_TRUE(outcome.ended && outcome.signal == 0) << "killed by signal " << outcome.signal;
    EXPECT_EQ(outcome.exitCode, 0) << "3: no limit could be set, 2: refused, 1: not read back whole";
}

TEST(MemoryStream, ShortAndInterruptedCopiesAreContinuedAndErrorsAndShrinkingRaise)
{
    TempDir dir;
    const auto bytes = patternBytes(70000);
    const std::string name = (dir / "file").string();
    writeFile(name, bytes);
    SeamRestorer restore;
    auto realCopy = os::realSystemCalls().copyFile;

    int call = 0;
    os::systemCalls().copyFile = [&](int toFd, int fromFd, std::size_t size) -> ssize_t {
        if (++call % 2) {
            errno = EINTR;
            return -1;
        }
        return realCopy(toFd, fromFd, std::min<std::size_t>(size, 777));
    };
    TMemoryStream stream;
    stream.LoadFromFile(name);
    EXPECT_EQ(contentOf(stream), bytes);

    // A file system whose files the kernel can't copy by itself is read instead,
    // whichever way the kernel says so.
    for (int cannotCopy : {EINVAL, ENOSYS}) {
        os::systemCalls().copyFile = [cannotCopy](int, int, std::size_t) -> ssize_t {
            errno = cannotCopy;
            return -1;
        };
        try {
            stream.LoadFromFile(name);
        } catch (const Exception& e) {
            ADD_FAILURE() << strerrorname_np(cannotCopy) << ": " << e.Message.str();
        }
        EXPECT_EQ(contentOf(stream), bytes) << strerrorname_np(cannotCopy);
    }

    struct Case {
        int failAfter; // copies that succeed, 100 bytes each
        int error;     // errno of the failing copy; 0: the real copy finds the file ended
        bool truncate; // the file really shrinks to 50 bytes before the failing copy
        std::string expected;
    } cases[] = {
        {0, EIO, false, "Input/output error"},
        {3, EIO, false, "Input/output error"},
        {2, 0, false, "ended after 200 of 70000 bytes"},
        {2, 0, true, "ended after 200 of 70000 bytes"},
    };
    for (const auto& c : cases) {
        writeFile(name, bytes);
        int copies = 0;
        os::systemCalls().copyFile = [&](int toFd, int fromFd, std::size_t) -> ssize_t {
            if (copies++ < c.failAfter)
                return realCopy(toFd, fromFd, 100);
            if (c.truncate) {
                std::filesystem::resize_file(name, 50);
                return realCopy(toFd, fromFd, 100);
            }
            errno = c.error;
            return c.error ? -1 : 0;
        };
        try {
            stream.LoadFromFile(name);
            ADD_FAILURE() << "loaded";
        } catch (const EReadError& e) {
            EXPECT_THAT(e.Message.str(), HasSubstr("\"" + name + "\""));
            EXPECT_THAT(e.Message.str(), HasSubstr(c.expected));
        }
        EXPECT_EQ(contentOf(stream), bytes);
    }
}

// Needs 2 GiB of memory: run alone (label big).
TEST(BigFile, AFileOf2GiBLoadsWhole)
{
    if (os::availableMemory() < (3ull << 30))
        GTEST_SKIP() << "less than 3 GiB of memory available";
    TempDir dir;
    const std::uint64_t size = 1ull << 31;
    makeSparseFile(dir / "big", size);
    TMemoryStream stream;
    stream.LoadFromFile((dir / "big").string());
    ASSERT_EQ(stream.GetSize(), std::int64_t(size));

    std::uint64_t total = 0;
    bool allZero = true;
    std::uint8_t piece[filestream::PieceSize];
    for (int n; (n = stream.Read(piece, sizeof piece)) > 0;) {
        total += std::uint64_t(n);
        for (int i = 0; i < n; i += 512)
            allZero = allZero && piece[i] == 0;
    }
    EXPECT_EQ(total, size);
    EXPECT_TRUE(allZero);
}

} // namespace
