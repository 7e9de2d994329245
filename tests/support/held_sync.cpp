#include "held_sync.h"

#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <sys/stat.h>
#include <thread>

namespace {

std::atomic<bool> holding{false};
std::atomic<bool> syncHeld{false};
std::atomic<bool> released{false};

} // namespace

extern "C" int fsync(int fd)
{
    static auto realFsync = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    struct stat status{};
    if (holding && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        syncHeld = true;
        for (int i = 0; i < 1000 && !released; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return realFsync(fd);
}

namespace testsupport {

HeldSyncs::HeldSyncs()
{
    syncHeld = false;
    released = false;
    holding = true;
}

HeldSyncs::~HeldSyncs()
{
    release();
    holding = false;
}

bool HeldSyncs::held() const
{
    return syncHeld;
}

void HeldSyncs::release()
{
    released = true;
}

} // namespace testsupport
