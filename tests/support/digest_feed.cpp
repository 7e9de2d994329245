/*
 * Feeds a test's bytes through the digest's own buffers while copying them into memory that plays
 * the file, and builds the callback that reads that memory back.
 */
#include "digest_feed.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

void handInPieces(receiver::StreamDigest& digest, const std::vector<std::uint8_t>& data,
                  std::vector<std::uint8_t>& file)
{
    std::size_t done = 0;
    // Steps run 1, 8, 57, 400, 2801 and stay within 1 to 65536.
    for (std::size_t step = 1; done < data.size(); step = step * 7 % 65536 + 1) {
        std::size_t size = std::min({step, digest.bufferSize(), data.size() - done});
        char* buffer = digest.next();
        std::memcpy(buffer, data.data() + done, size);
        std::memcpy(file.data() + done, buffer, size);
        digest.hand(size);
        done += size;
    }
}

receiver::StreamDigest::ReadBack readingBackFrom(const std::vector<std::uint8_t>& file)
{
    return [&file](void* buffer, std::size_t size, std::uint64_t offset) -> os::Result<std::size_t> {
        // At or past the end nothing is read, and the subtraction below can't wrap.
        if (offset >= file.size())
            return std::size_t(0);
        size = std::min<std::size_t>(size, file.size() - offset);
        std::memcpy(buffer, file.data() + offset, size);
        return size;
    };
}

} // namespace testsupport
