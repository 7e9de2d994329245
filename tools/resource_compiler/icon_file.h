// Splits an icon file (.ico) into its images, refusing any the dialog edition
// could not draw.
#pragma once

#include "resources.h"

#include <string>
#include <vector>

namespace rc {

// The images of an icon file in file order. On a fault returns false with error
// set: a file that is not an icon, a directory or image that runs past the end,
// or an image that is neither a PNG nor an uncompressed bitmap of 1, 4, 8, 24 or
// 32 bits a pixel and at most 256 pixels a side.
bool readIconFile(const std::vector<unsigned char>& file, std::vector<IconImage>& images, std::string& error);

} // namespace rc
