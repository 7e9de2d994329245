// GetLastError and SetLastError, as both framework layers offer them: one store
// (os/last_error.h), so that an error one layer keeps is what the other reads,
// and one definition, so that a source may include both layers' headers.
#pragma once

#include "os/last_error.h"

#include <cstdint>

inline std::uint32_t GetLastError()
{
    return std::uint32_t(os::lastError());
}

inline void SetLastError(std::uint32_t error)
{
    os::setLastError(int(error));
}
