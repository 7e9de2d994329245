// Icons the program carries, as the framework loads and draws them.
#pragma once

#include "mfc/detail/icon_image.h"
#include "mfc/winuser.h"

#include <vector>

namespace mfc::detail {

// The images of icon group id, decoded at the first look at any icon, as the
// system loads icon resources; those the decoder can't draw are reported then
// and left out. Empty when there is no such group.
const std::vector<IconImage>& iconImages(int id);

// The image of icon group id closest to cx × cy (the exact size when the group
// has it), as a shared handle that is never released; null when there is no such group.
HICON loadIcon(UINT id, int cx, int cy);

// The image behind a handle from loadIcon, or null.
const IconImage* iconImage(HICON icon);

} // namespace mfc::detail
