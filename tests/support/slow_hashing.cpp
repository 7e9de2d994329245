#include "slow_hashing.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <openssl/evp.h>
#include <sched.h>
#include <thread>

namespace {

// -1 until the environment has been read (a preloaded module has no other way to be told).
std::atomic<long> delayMilliseconds{-1};
std::atomic<long> delayed{0};
std::atomic<long> appearingCores{-1};

// A setting from the environment the first time it is asked for, unless a
// test program has set it already.
long setting(std::atomic<long>& value, const char* variable)
{
    long now = value.load();
    if (now >= 0)
        return now;
    const char* text = std::getenv(variable);
    long unset = -1;
    value.compare_exchange_strong(unset, text ? std::atol(text) : 0);
    return value.load();
}

} // namespace

extern "C" int EVP_DigestUpdate(EVP_MD_CTX* context, const void* data, size_t count)
{
    static auto realUpdate =
        reinterpret_cast<int (*)(EVP_MD_CTX*, const void*, size_t)>(::dlsym(RTLD_NEXT, "EVP_DigestUpdate"));
    if (long delay = setting(delayMilliseconds, "FILESTREAM_TEST_HASH_DELAY_MS"); delay > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        ++delayed;
    }
    return realUpdate(context, data, count);
}

extern "C" int sched_getaffinity(pid_t pid, size_t size, cpu_set_t* cores)
{
    static auto realAffinity =
        reinterpret_cast<int (*)(pid_t, size_t, cpu_set_t*)>(::dlsym(RTLD_NEXT, "sched_getaffinity"));
    long count = setting(appearingCores, "FILESTREAM_TEST_CORES");
    if (count <= 0 || pid != 0)
        return realAffinity(pid, size, cores);
    CPU_ZERO_S(size, cores);
    for (long core = 0; core < count; ++core)
        CPU_SET_S(std::size_t(core), size, cores);
    return 0;
}

namespace testsupport {

SlowHashing::SlowHashing(std::chrono::milliseconds delay, int cores)
{
    delayed = 0;
    delayMilliseconds = long(delay.count());
    appearingCores = cores;
}

SlowHashing::~SlowHashing()
{
    delayMilliseconds = 0;
    appearingCores = 0;
}

long SlowHashing::delayedUpdates() const
{
    return delayed.load();
}

} // namespace testsupport
