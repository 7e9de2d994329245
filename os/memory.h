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

// Storage for a large copy held whole in memory: one anonymous mapping of the
// copy's size (whole ordinary pages), faulted in at once. Ordinary pages, not
// huge ones: on the virtual machines this runs on, free 2 MiB blocks go back to
// the host within seconds, so huge pages taken after a quiet spell (the state a
// user is in when sending a file) load several times slower than ordinary ones
// (bench/README.md, "Huge pages"). Returns nullptr (errno set) when the system
// refuses the mapping, and for 0 bytes, for which it maps nothing.
std::uint8_t* mapCopyStorage(std::uint64_t size);

// Gives back exactly what mapCopyStorage(size) kept; nothing for nullptr.
void unmapCopyStorage(std::uint8_t* storage, std::uint64_t size);

} // namespace os
