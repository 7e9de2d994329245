#include "slow_hashing.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <openssl/evp.h>
#include <thread>

namespace {

// -1 until the environment has been read (a preloaded module has no other way to be told).
std::atomic<long> delayMilliseconds{-1};
std::atomic<long> delayed{0};

long currentDelay()
{
    long delay = delayMilliseconds.load();
    if (delay >= 0)
        return delay;
    const char* text = std::getenv("FILESTREAM_TEST_HASH_DELAY_MS");
    long unset = -1;
    delayMilliseconds.compare_exchange_strong(unset, text ? std::atol(text) : 0);
    return delayMilliseconds.load();
}

} // namespace

extern "C" int EVP_DigestUpdate(EVP_MD_CTX* context, const void* data, size_t count)
{
    static auto realUpdate =
        reinterpret_cast<int (*)(EVP_MD_CTX*, const void*, size_t)>(::dlsym(RTLD_NEXT, "EVP_DigestUpdate"));
    if (long delay = currentDelay(); delay > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        ++delayed;
    }
    return realUpdate(context, data, count);
}

namespace testsupport {

SlowHashing::SlowHashing(std::chrono::milliseconds delay)
{
    delayed = 0;
    delayMilliseconds = long(delay.count());
}

SlowHashing::~SlowHashing()
{
    delayMilliseconds = 0;
}

long SlowHashing::delayedUpdates() const
{
    return delayed.load();
}

} // namespace testsupport
