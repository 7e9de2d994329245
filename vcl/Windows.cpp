#include "vcl/Windows.h"

#include "vcl/detail/last_error.h"

#include <cerrno>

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

int vcl::detail::keepSystemError(const os::Error& error)
{
    SetLastError(std::uint32_t(error.code));
    return error.code;
}
