/*
 * Lowers the soft RLIMIT_NOFILE and leaves the hard limit alone, so the destructor may raise the
 * soft one again without privilege.
 */
#include "open_file_limit.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/resource.h>

namespace testsupport {

OpenFileLimit::OpenFileLimit(long soft)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    m_saved = long(limit.rlim_cur);
    limit.rlim_cur = std::min(rlim_t(soft), limit.rlim_cur);
    m_lowered = ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

OpenFileLimit::~OpenFileLimit()
{
    if (!m_lowered)
        return;
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = rlim_t(m_saved);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

long OpenFileLimit::leavingFree(int spare)
{
    long limit = 0;
    // With 0, 1, 2 and 4 open, a spare of 1 passes over 3 and returns 5.
    for (int free = 0;; ++limit) {
        if (::fcntl(int(limit), F_GETFD) < 0 && free++ == spare)
            return limit;
    }
}

} // namespace testsupport
