/*
 * Holds an unsigned error value per thread, 0 until set.
 */
#include "os/lasterror.h"

namespace {
thread_local std::uint32_t lastError = 0;
}

std::uint32_t GetLastError()
{
    return lastError;
}

void SetLastError(std::uint32_t error)
{
    lastError = error;
}
