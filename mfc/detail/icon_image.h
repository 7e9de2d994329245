// Decodes one image of an icon resource, as the icon file held it: a bitmap
// with its AND mask, or a PNG.
#pragma once

#include <QImage>

#include <span>
#include <string>

namespace mfc::detail {

struct IconImage {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int colourCount = 0; // palette entries, 0 when the image has no palette
    QImage image;        // with the AND mask applied as transparency
};

// False with error set when the bytes are not an image this decoder draws
// (1, 4, 8, 24 or 32 bits a pixel uncompressed, or PNG).
bool decodeIconImage(std::span<const unsigned char> bytes, IconImage& image, std::string* error);

} // namespace mfc::detail
