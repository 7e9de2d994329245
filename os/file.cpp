/*
 * Turns the system's file calls into functions that answer with a Result, picking up the error
 * right after the failing call. No state is kept between calls: the caller passes the descriptor
 * in, and what is opened or created here goes back in an Fd that closes itself. Reading, syncing
 * and renameNoReplace go through systemCalls(); the rest call the system directly. Reading and
 * locking start again after EINTR, while writeSome reports it.
 */
#include "os/file.h"

#include "os/seam.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace os {

namespace {

FileKind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return FileKind::Regular;
    if (S_ISDIR(mode))
        return FileKind::Directory;
    if (S_ISFIFO(mode))
        return FileKind::Fifo;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return FileKind::Device;
    if (S_ISSOCK(mode))
        return FileKind::Socket;
    if (S_ISLNK(mode))
        return FileKind::SymbolicLink;
    return FileKind::Other;
}

// The status functions pass their buffer in the same expression as the call that fills it. The
// reference makes that work: the buffer is read in this body, after the call has returned, where a
// by-value copy might be made too early.
Result<FileStatus> statusFrom(int answer, const struct stat& status, const char* call)
{
    if (answer != 0)
        return lastError(call);
    return FileStatus{kindOf(status.st_mode), std::uint64_t(status.st_size)};
}

} // namespace

Result<OpenedFile> openRegularFile(const char* name)
{
    Fd fd(::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        return lastError("open");
    struct stat status{};
    if (::fstat(fd.get(), &status) != 0)
        return lastError("fstat"); // Fd's close keeps errno
    OpenedFile opened;
    opened.kind = kindOf(status.st_mode);
    // Returning here leaves opened.fd invalid and size 0, and the local Fd closes the descriptor,
    // so the caller learns the kind without holding a FIFO or device open.
    if (opened.kind != FileKind::Regular)
        return opened;
    // A regular file never waits; reads go back to the ordinary kind.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    opened.size = std::uint64_t(status.st_size);
    opened.fd = std::move(fd);
    return opened;
}

Result<std::size_t> readFile(int fd, void* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t got = systemCalls().read(fd, buffer, size);
        if (got >= 0)
            return std::size_t(got);
        if (errno != EINTR)
            return lastError("read");
    }
}

Result<std::size_t> readFileAt(int fd, void* buffer, std::size_t size, std::uint64_t offset)
{
    for (;;) {
        const ssize_t got = systemCalls().readAt(fd, buffer, size, offset);
        if (got >= 0)
            return std::size_t(got);
        if (errno != EINTR)
            return lastError("pread");
    }
}

Result<FileStatus> statusOfPath(const char* name)
{
    struct stat status{};
    return statusFrom(::stat(name, &status), status, "stat");
}

Result<FileStatus> statusOfLink(const char* name)
{
    struct stat status{};
    return statusFrom(::lstat(name, &status), status, "lstat");
}

Result<FileStatus> statusOfOpenFile(int fd)
{
    struct stat status{};
    return statusFrom(::fstat(fd, &status), status, "fstat");
}

Result<void> lockFile(int fd, FileLock kind)
{
    // With LOCK_NB a conflicting lock fails at once with EWOULDBLOCK, which leaves the loop below
    // as an Error; the loop is there for EINTR alone.
    const int operation = (kind == FileLock::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    for (;;) {
        if (::flock(fd, operation) == 0)
            return {};
        if (errno != EINTR)
            return lastError("flock");
    }
}

Result<TemporaryFile> createTemporaryFile(const std::string& pattern)
{
    // mkostemp writes the chosen characters over the X's in place, so it needs a writable copy
    // ending in a zero byte. A pattern "out.XXXXXX" may become "out.a1B2c3", and the path returned
    // is read from this buffer after the call.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    Fd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd)
        return lastError("mkostemp");
    return TemporaryFile{std::move(fd), name.data()};
}

Result<std::size_t> writeSome(int fd, const void* data, std::size_t size)
{
    const ssize_t written = ::write(fd, data, size);
    if (written < 0)
        return lastError("write");
    return std::size_t(written);
}

Result<std::uint64_t> freeSpace(int fd)
{
    struct statvfs space{};
    if (::fstatvfs(fd, &space) != 0)
        return lastError("fstatvfs");
    // Blocks free to unprivileged users times the block unit, widened first so that a 32-bit count
    // can't overflow: 1000 blocks of 4096 give 4,096,000 bytes.
    return std::uint64_t(space.f_bavail) * space.f_frsize;
}

Result<void> setMode(int fd, unsigned mode)
{
    return resultOf(::fchmod(fd, mode_t(mode)), "fchmod");
}

Result<void> syncFile(int fd)
{
    return resultOf(systemCalls().sync(fd), "fsync");
}

Result<void> renameFile(const char* from, const char* to)
{
    return resultOf(::rename(from, to), "rename");
}

Result<void> renameNoReplace(const char* from, const char* to)
{
    return resultOf(systemCalls().renameNoReplace(from, to), "renameat2");
}

Result<void> linkFile(const char* from, const char* to)
{
    return resultOf(::link(from, to), "link");
}

Result<void> removeFile(const char* path)
{
    return resultOf(::unlink(path), "unlink");
}

Result<Fd> openFolder(const char* path)
{
    Fd folder(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return lastError("open");
    return folder;
}

Result<std::optional<std::size_t>> nameLengthLimit(const char* folder)
{
    // pathconf(3) answers -1 for both no limit and a failure; errno tells them apart.
    errno = 0;
    const long limit = ::pathconf(folder, _PC_NAME_MAX);
    if (limit >= 0)
        return std::optional<std::size_t>(std::size_t(limit));
    if (errno != 0)
        return lastError("pathconf");
    return std::optional<std::size_t>();
}

Result<void> mayCreateIn(const char* folder)
{
    return resultOf(::access(folder, W_OK | X_OK), "access");
}

Result<bool> isTerminal(int fd)
{
    // isatty answers 0 for a failure too, so errno decides: ENOTTY is a plain no, while something
    // like EBADF is an Error.
    if (::isatty(fd) == 1)
        return true;
    if (errno == ENOTTY)
        return false;
    return lastError("isatty");
}

} // namespace os
