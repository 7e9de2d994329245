// The few Windows API calls the form edition makes: the last error of the
// socket layer, and htonl from the sockets API.
#pragma once

#include <bit>
#include <cstdint>

// The error code of the last call that failed on this thread: errno's value
// where a call of the system failed.
std::uint32_t GetLastError();
void SetLastError(std::uint32_t error);

// The byte-order calls, with C linkage as the sockets API gives them, so that
// they are the very functions the system's network header declares: a file
// may include both, in either order. The parentheses keep the system's macros
// of the same names out. The dialog edition's layer defines them alike.
extern "C" {
inline std::uint32_t(htonl)(std::uint32_t host) noexcept
{
    return std::endian::native == std::endian::big ? host : __builtin_bswap32(host);
}
inline std::uint16_t(htons)(std::uint16_t host) noexcept
{
    return std::endian::native == std::endian::big ? host : __builtin_bswap16(host);
}
inline std::uint32_t(ntohl)(std::uint32_t network) noexcept
{
    return std::endian::native == std::endian::big ? network : __builtin_bswap32(network);
}
inline std::uint16_t(ntohs)(std::uint16_t network) noexcept
{
    return std::endian::native == std::endian::big ? network : __builtin_bswap16(network);
}
}
