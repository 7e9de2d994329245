// Preloaded into the receiver (LD_PRELOAD) by its tests: a file system that
// has no RENAME_NOREPLACE, as some network and FUSE ones have not. A rename
// asked not to replace fails with EINVAL, as the kernel answers for them;
// every other rename goes through.
#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    static auto realRename =
        reinterpret_cast<int (*)(int, const char*, int, const char*, unsigned int)>(::dlsym(RTLD_NEXT, "renameat2"));
    if (flags & RENAME_NOREPLACE) {
        errno = EINVAL;
        return -1;
    }
    return realRename(fromFolder, from, toFolder, to, flags);
}
