// A receive's SHA-256 fed as the receive loop feeds it, with memory standing
// in for the file it writes: the digest's placements and failures tried
// without a connection or a disk.
#pragma once

#include "receiver/engine/digest.h"

#include <cstdint>
#include <vector>

namespace testsupport {

// Hands 'data' to 'digest' as the receive loop does, in pieces of mixed sizes,
// each written first to 'file' (as large as 'data'), where a digest that reads
// back finds it.
void handInPieces(receiver::StreamDigest& digest, const std::vector<std::uint8_t>& data,
                  std::vector<std::uint8_t>& file);

// Reads back from 'file' as pread(2) would; 'file' must outlive the digest.
// Its size never changes: the digest reads only what it was told was written.
receiver::StreamDigest::ReadBack readingBackFrom(const std::vector<std::uint8_t>& file);

} // namespace testsupport
