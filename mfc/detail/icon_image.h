// Decodes one image of an icon resource, as the icon file held it: a bitmap
// with its AND mask, or a PNG.
#pragma once

#include "mfc/detail/module_resources.h"

#include <span>
#include <string>

namespace afx {

// False with error set when the bytes are not an image this decoder draws
// (1, 4, 8, 24 or 32 bits a pixel uncompressed, or PNG).
bool decodeIconImage(std::span<const unsigned char> bytes, IconImage& image, std::string* error);

} // namespace afx
