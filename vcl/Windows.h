// The few Windows API calls the form edition makes: the last error of the
// socket layer, and htonl from the sockets API.
#pragma once

#include "os/last_error.h"

#include <arpa/inet.h>
#include <cstdint>

// The error code of the last call that failed on this thread. The store is
// os/'s, which the dialog edition's layer reads and writes too.
inline std::uint32_t GetLastError()
{
    return std::uint32_t(os::lastError());
}
inline void SetLastError(std::uint32_t error)
{
    os::setLastError(int(error));
}
