// os/'s one way of failing: a Result that holds what the call found out, or
// the Error that names the call that failed and carries its errno.
#include "files.h"

#include "os/directory.h"
#include "os/fd.h"
#include "os/file.h"
#include "os/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace testsupport;

TEST(SystemCalls, AFailureNamesTheCallAndItsErrnoAndWhatCanBeToldIsTheValue)
{
    TempDir dir;
    writeFile(dir / "file", {1, 2, 3});
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    const std::string missing = (dir / "missing").string();

    const os::Result<os::OpenedFile> absent = os::openRegularFile(missing.c_str());
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error(), (os::Error{"open", ENOENT}));

    // A folder is looked at, not refused by the system: its kind, and no descriptor.
    os::Result<os::OpenedFile> folder = os::openRegularFile(dir.path().c_str());
    ASSERT_TRUE(folder);
    EXPECT_FALSE(folder->fd.valid());
    EXPECT_EQ(folder->kind, os::FileKind::Directory);

    os::Result<os::OpenedFile> opened = os::openRegularFile((dir / "file").c_str());
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->fd.valid());
    EXPECT_EQ(opened->kind, os::FileKind::Regular);
    EXPECT_EQ(opened->size, 3u);

    EXPECT_EQ(os::statusOfPath((dir / "dangling").c_str()).error(), (os::Error{"stat", ENOENT}));
    const os::Result<os::FileStatus> link = os::statusOfLink((dir / "dangling").c_str());
    ASSERT_TRUE(link);
    EXPECT_EQ(link->kind, os::FileKind::SymbolicLink);
    EXPECT_EQ(os::statusOfOpenFile(-1).error(), (os::Error{"fstat", EBADF}));
    const os::Result<os::FileStatus> status = os::statusOfOpenFile(opened->fd.get());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->size, 3u);

    EXPECT_EQ(os::DirectoryReader::open(missing).error(), (os::Error{"opendir", ENOENT}));
    // The end of a folder is an answer, not a failure.
    os::Result<os::DirectoryReader> reader = os::DirectoryReader::open(dir.path().string());
    ASSERT_TRUE(reader);
    std::vector<std::string> names;
    for (;;) {
        os::Result<std::optional<std::string>> entry = reader->next();
        ASSERT_TRUE(entry);
        if (!*entry)
            break;
        names.push_back(**entry);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "dangling", "file"}));

    // A lock held by another open file of the same file: EWOULDBLOCK, as flock(2).
    os::Fd other(::open((dir / "file").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(os::lockFile(other.get(), os::FileLock::Exclusive));
    EXPECT_EQ(os::lockFile(opened->fd.get(), os::FileLock::Shared).error(), (os::Error{"flock", EWOULDBLOCK}));
}

// The value travels with the Result, moved or copied, and a failed one holds
// no value to destroy.
TEST(SystemCalls, AResultOwnsItsValue)
{
    os::Result<std::string> text = std::string(100, 'x');
    os::Result<std::string> copied = text;
    os::Result<std::string> moved = std::move(copied);
    EXPECT_EQ(*moved, std::string(100, 'x'));
    moved = os::Error{"read", EIO};
    EXPECT_EQ(moved.error(), (os::Error{"read", EIO}));
    moved = text;
    EXPECT_EQ(*moved, *text);
    EXPECT_EQ(os::Result<std::size_t>(os::Error{"read", EIO}).value_or(7u), 7u);
    static_assert(sizeof(os::Result<std::size_t>) == 2 * sizeof(void*), "a count and a call's name, no more");
    static_assert(std::is_trivially_copyable_v<os::Result<std::size_t>>);
}

TEST(Process, TheExecutablesPathIsWhereItRunsFrom)
{
    const os::Result<std::string> path = os::executablePath();
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, std::filesystem::read_symlink("/proc/self/exe").string());
}

// The mask is read while another thread creates files: none of them may get
// a mode the mask would have taken bits from (a read that sets the mask to 0
// for a moment gives one 0666 now and then).
TEST(Process, ReadingTheFileModeMaskLeavesItInPlaceForOtherThreads)
{
    TempDir dir;
    const mode_t saved = ::umask(027);
    std::atomic<int> made{0}, wrongModes{0};
    std::thread creator([&] {
        const std::string path = (dir / "made").string();
        for (; made < 2000; ++made) {
            int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
            struct stat status{};
            if (fd >= 0 && ::fstat(fd, &status) == 0 && (status.st_mode & 0777) != 0640)
                ++wrongModes;
            if (fd >= 0)
                ::close(fd);
            ::unlink(path.c_str());
        }
    });
    bool allRight = true;
    while (made < 2000)
        allRight = allRight && os::fileModeMask() == 027;
    creator.join();
    ::umask(saved);
    EXPECT_TRUE(allRight);
    EXPECT_EQ(wrongModes, 0);
}
