#include "vcl/Windows.h"

#include "os/last_error.h"

std::uint32_t GetLastError()
{
    return std::uint32_t(os::lastError());
}

void SetLastError(std::uint32_t error)
{
    os::setLastError(int(error));
}
