/*
 * Swaps the table's rename for one that counts each call, then fails with the chosen errno.
 */
#include "refused_renames.h"

#include <cerrno>

namespace testsupport {

RefusedRenames::RefusedRenames(int error)
{
    os::systemCalls().renameNoReplace = [error, refused = m_refused](const char*, const char*) {
        ++*refused;
        errno = error;
        return -1;
    };
}

} // namespace testsupport
