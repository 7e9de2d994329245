// os/'s one way of failing: -1 (or false) with errno set, as the system call
// it wraps; what a call finds out goes into the result the caller hands it.
#include "files.h"

#include "os/directory.h"
#include "os/fd.h"
#include "os/file.h"
#include "os/process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

using namespace testsupport;

TEST(SystemCalls, AFailureIsMinusOneOrFalseWithErrnoAndWhatCanBeToldIsFilled)
{
    TempDir dir;
    writeFile(dir / "file", {1, 2, 3});
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    const std::string missing = (dir / "missing").string();

    os::OpenedFile opened;
    errno = 0;
    EXPECT_EQ(os::openRegularFile(missing.c_str(), opened), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(opened.fd.valid());

    // A folder is looked at, not refused by the system: 0, and its kind.
    EXPECT_EQ(os::openRegularFile(dir.path().c_str(), opened), 0);
    EXPECT_FALSE(opened.fd.valid());
    EXPECT_EQ(opened.kind, os::FileKind::Directory);

    EXPECT_EQ(os::openRegularFile((dir / "file").c_str(), opened), 0);
    EXPECT_TRUE(opened.fd.valid());
    EXPECT_EQ(opened.kind, os::FileKind::Regular);
    EXPECT_EQ(opened.size, 3u);

    os::FileStatus status;
    EXPECT_EQ(os::statusOfPath((dir / "dangling").c_str(), status), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(os::statusOfLink((dir / "dangling").c_str(), status), 0);
    EXPECT_EQ(os::statusOfOpenFile(-1, status), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(os::statusOfOpenFile(opened.fd.get(), status), 0);
    EXPECT_EQ(status.size, 3u);

    os::DirectoryReader reader;
    EXPECT_FALSE(reader.open(missing));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(reader.open(dir.path().string()));

    // A lock held by another open file of the same file: EWOULDBLOCK, as flock(2).
    os::Fd other(::open((dir / "file").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(os::lockFile(other.get(), os::FileLock::Exclusive), 0);
    EXPECT_EQ(os::lockFile(opened.fd.get(), os::FileLock::Shared), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
}

TEST(Process, TheExecutablesPathIsWhereItRunsFrom)
{
    EXPECT_EQ(os::executablePath(), std::filesystem::read_symlink("/proc/self/exe").string());
}
