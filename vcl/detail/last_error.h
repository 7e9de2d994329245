// The framework's last error is the layer's own, kept per thread
// (GetLastError, vcl/Windows.cpp). Where an os/ call failed, the errno its
// Error carries becomes the last error through this one call, made at the
// failing call.
#pragma once

#include "os/error.h"

namespace vcl::detail {

// Makes the failed call's errno the last error; returns it.
int keepSystemError(const os::Error& error);

} // namespace vcl::detail
