// The wire format both editions write: a 4-byte big-endian length, the file's
// bytes, then the sender closes the connection. Nothing else travels on it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace filestream {

// TCP port a sender listens on, on all local IPv4 addresses.
inline constexpr std::uint16_t ListeningPort = 8686;

// Bytes in the length header.
inline constexpr std::size_t HeaderWidth = 4;

// Largest number of file bytes a sender reads and hands to the connection at a time.
inline constexpr std::size_t PieceSize = 4096;

// Largest file a stream can carry: its length must fit in the 32-bit header.
inline constexpr std::uint64_t LargestLength = 0xFFFFFFFFull;

inline constexpr bool fitsInHeader(std::uint64_t length)
{
    return length <= LargestLength;
}

// The header as it travels, most significant byte first.
inline constexpr std::array<std::uint8_t, HeaderWidth> encodeLength(std::uint32_t length)
{
    return {std::uint8_t(length >> 24), std::uint8_t(length >> 16), std::uint8_t(length >> 8), std::uint8_t(length)};
}

inline constexpr std::uint32_t decodeLength(const std::uint8_t* header)
{
    return (std::uint32_t(header[0]) << 24) | (std::uint32_t(header[1]) << 16) | (std::uint32_t(header[2]) << 8) |
           std::uint32_t(header[3]);
}

} // namespace filestream
