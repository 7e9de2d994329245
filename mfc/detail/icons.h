// Icons the program carries, as the framework loads and draws them.
#pragma once

#include "mfc/detail/module_resources.h"
#include "mfc/winuser.h"

namespace afx {

// The image of icon group id closest to cx × cy (the exact size when the group
// has it), as a shared handle that is never released; null when there is no such group.
HICON loadIcon(UINT id, int cx, int cy);

// The image behind a handle from loadIcon, or null.
const IconImage* iconImage(HICON icon);

} // namespace afx
