/*
 * Holds one error number per thread, 0 until one is set.
 */
#include "os/last_error.h"

namespace os {

namespace {
thread_local int kept = 0;
}

int lastError()
{
    return kept;
}

void setLastError(int error)
{
    kept = error;
}

} // namespace os
