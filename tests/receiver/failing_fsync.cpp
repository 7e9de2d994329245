// Preloaded into the receiver (LD_PRELOAD) by its tests: a disk that takes the
// writes but cannot make a file durable. Syncing a regular file fails with
// EIO, as after a write-back error; folders still sync, so that only the
// data's sync fails.
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int failForFiles(int fd)
{
    struct stat status{};
    if (::fstat(fd, &status) != 0)
        return -1;
    if (!S_ISREG(status.st_mode))
        return 0;
    errno = EIO;
    return -1;
}

} // namespace

extern "C" int fsync(int fd)
{
    return failForFiles(fd);
}

extern "C" int fdatasync(int fd)
{
    return failForFiles(fd);
}
