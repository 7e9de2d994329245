// The framework's last error is the layer's own, kept per thread
// (GetLastError, mfc/winbase.cpp). Where an os/ call failed, errno becomes the
// last error through this one call, made at once, before anything else can
// change errno.
#pragma once

namespace mfc::detail {

// Makes errno, as the failed call left it, the last error; returns it.
int keepSystemError();

} // namespace mfc::detail
