#include "refused_renames.h"

#include <atomic>
#include <cerrno>
#include <dlfcn.h>

namespace {

std::atomic<int> refusing{0};
std::atomic<int> refusedCount{0};

} // namespace

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    static auto realRename =
        reinterpret_cast<int (*)(int, const char*, int, const char*, unsigned int)>(::dlsym(RTLD_NEXT, "renameat2"));
    if (int error = refusing.load()) {
        ++refusedCount;
        errno = error;
        return -1;
    }
    return realRename(fromFolder, from, toFolder, to, flags);
}

namespace testsupport {

RefusedRenames::RefusedRenames(int error)
{
    refusedCount = 0;
    refusing = error;
}

RefusedRenames::~RefusedRenames()
{
    refusing = 0;
}

int RefusedRenames::refused() const
{
    return refusedCount;
}

} // namespace testsupport
