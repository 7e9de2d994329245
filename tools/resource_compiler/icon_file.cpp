/*
 * Checks an icon file's directory, then cuts out each image and takes its size and depth from the
 * image's own header, not from the directory entry. readIconFile tells a PNG from a bitmap by its
 * first eight bytes and hands it to readPng or readBitmap, which fill in the IconImage or set
 * error. The first bad image ends the run with the earlier ones still in images, so the result
 * must be looked at before the list is used.
 */
#include "icon_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace rc {

namespace {

// Walks from the last byte down: 00 01 at width 2 gives 0x01, then 0x0100 = 256. Beyond width 4
// the high bytes would be shifted out.
std::uint32_t littleEndian(const unsigned char* p, int width)
{
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

std::uint32_t bigEndian32(const unsigned char* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

bool readPng(const std::vector<unsigned char>& bytes, IconImage& image, std::string& error)
{
    // Signature, then the IHDR chunk's length and name, then width and height.
    if (bytes.size() < 24 || std::string(bytes.begin() + 12, bytes.begin() + 16) != "IHDR") {
        error = "PNG image without its header";
        return false;
    }
    // A size of 0x80000000 or more turns negative here and is caught by the test for zero or less
    // below.
    image.width = int(bigEndian32(bytes.data() + 16));
    image.height = int(bigEndian32(bytes.data() + 20));
    image.bitsPerPixel = 32;
    if (image.width <= 0 || image.height <= 0 || image.width > 256 || image.height > 256) {
        error = "PNG image larger than 256 pixels a side";
        return false;
    }
    return true;
}

// A device-independent bitmap: header, palette, colour bits, then the AND mask,
// both with rows padded to 4 bytes; its height counts both halves.
bool readBitmap(const std::vector<unsigned char>& bytes, IconImage& image, std::string& error)
{
    const unsigned char* d = bytes.data();
    if (bytes.size() < 40 || littleEndian(d, 4) < 40) {
        error = "bitmap header too short";
        return false;
    }
    const std::uint32_t headerSize = littleEndian(d, 4);
    const std::int32_t width = std::int32_t(littleEndian(d + 4, 4));
    // A stored height of 64 means an image 32 pixels high.
    const std::int32_t height = std::int32_t(littleEndian(d + 8, 4)) / 2;
    const int bits = int(littleEndian(d + 14, 2));
    const std::uint32_t compression = littleEndian(d + 16, 4);
    std::uint32_t used = littleEndian(d + 32, 4);
    if (width <= 0 || height <= 0 || width > 256 || height > 256) {
        error = "bitmap of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
        return false;
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        error = std::to_string(bits) + "-bit bitmap";
        return false;
    }
    if (compression != 0) {
        error = "compressed bitmap";
        return false;
    }
    // Above 8 bits no palette is counted. At 8 or fewer a count of zero stands for the full
    // palette, so 4 bits gives 1 << 4 = 16 entries.
    if (bits > 8)
        used = 0;
    else if (used == 0)
        used = 1u << bits;
    else if (used > (1u << bits)) {
        error = "palette of " + std::to_string(used) + " colours for " + std::to_string(bits) + " bits";
        return false;
    }
    // Rounds a row up to whole 32-bit words: 17 pixels of 24 bits are 408 bits, (408 + 31) / 32 =
    // 13 words, 52 bytes.
    const std::uint64_t colourStride = (std::uint64_t(width) * std::uint64_t(bits) + 31) / 32 * 4;
    const std::uint64_t maskStride = (std::uint64_t(width) + 31) / 32 * 4;
    // Summed in 64 bits because headerSize may be close to 4 GB. A 32 x 32 image of 32 bits needs
    // 40 + (128 + 4) * 32 = 4264 bytes.
    const std::uint64_t needed =
        headerSize + std::uint64_t(used) * 4 + (colourStride + maskStride) * std::uint64_t(height);
    if (needed > bytes.size()) {
        error = "bitmap shorter than its header says";
        return false;
    }
    image.width = width;
    image.height = height;
    image.bitsPerPixel = bits;
    return true;
}

} // namespace

bool readIconFile(const std::vector<unsigned char>& file, std::vector<IconImage>& images, std::string& error)
{
    images.clear();
    const unsigned char* d = file.data();
    if (file.size() < 6 || littleEndian(d, 2) != 0 || littleEndian(d + 2, 2) != 1) {
        error = "not an icon file";
        return false;
    }
    const std::size_t count = littleEndian(d + 4, 2);
    if (count == 0) {
        error = "icon file without images";
        return false;
    }
    // Checked once for the whole directory, so that the loop can read each 16-byte entry without a
    // test of its own.
    if (file.size() < 6 + 16 * count) {
        error = "icon directory runs past the end of the file";
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* entry = d + 6 + 16 * i;
        const std::uint64_t size = littleEndian(entry + 8, 4);
        const std::uint64_t offset = littleEndian(entry + 12, 4);
        const std::string which = "image " + std::to_string(i + 1) + ": ";
        // Both values are 32-bit numbers held in 64 bits, so the sum cannot wrap round and pass.
        if (offset + size > file.size()) {
            error = which + "runs past the end of the file";
            return false;
        }
        IconImage image;
        image.bytes.assign(file.begin() + std::ptrdiff_t(offset), file.begin() + std::ptrdiff_t(offset + size));
        static const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        // The size test comes first, since std::equal would read eight bytes from a shorter image.
        const bool isPng = size >= sizeof png && std::equal(png, png + sizeof png, image.bytes.begin());
        if (!(isPng ? readPng(image.bytes, image, error) : readBitmap(image.bytes, image, error))) {
            error = which + error;
            return false;
        }
        images.push_back(std::move(image));
    }
    return true;
}

} // namespace rc
