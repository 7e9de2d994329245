// Memory as the system gives it to this process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace os {

// What the real memory probe reads: the smallest of the system's available
// memory, the room left under this process's memory control groups, and the
// room left under its address-space limit. Layers ask through
// systemCalls().memoryAvailable, so that a test can say how much there is.
std::uint64_t availableMemory();

// The size of one huge page: a copy's storage starts on such a boundary.
constexpr std::uint64_t HugePageSize = std::uint64_t(2) << 20;

// The address space a copy of size bytes takes while its storage is being
// mapped: its size rounded up to a huge page, plus one huge page to slide the
// start onto a boundary (0 for 0 bytes). The slide is given back at once, but
// the system must grant it first.
std::uint64_t copyStorageFootprint(std::uint64_t size);

// Storage for a large copy held whole in memory, in one anonymous mapping that
// starts on a huge-page boundary and asks for huge pages. Measured on the
// virtual machines this runs on, after a quiet spell (bench/README.md, "Huge
// pages"): loaded about as fast as ordinary pages, even though the host must
// supply them again, and sent about three times faster. Where the system gives
// no huge pages it works the same with ordinary ones. Returns nullptr (errno set) when the system refuses
// the mapping, and for 0 bytes, for which it maps nothing.
std::uint8_t* mapCopyStorage(std::uint64_t size);

// Gives back exactly what mapCopyStorage(size) kept; nothing for nullptr.
void unmapCopyStorage(std::uint8_t* storage, std::uint64_t size);

} // namespace os
