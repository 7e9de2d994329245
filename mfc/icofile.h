// Reads a Windows icon file (.ico): every image it holds, with its bit depth.
#pragma once

#include "mfc/rcscript.h"

#include <QByteArray>

#include <string>
#include <vector>

namespace afx {

// The images of an icon file in file order; empty with error set when the data
// is not an icon file this reader understands (1, 4, 8, 24 or 32 bits a pixel, or PNG).
std::vector<IconImage> readIconFile(const QByteArray& data, std::string* error);

} // namespace afx
