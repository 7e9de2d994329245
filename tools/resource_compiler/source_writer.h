// Writes compiled resources as a C++ source the program links: constants in the
// layout of mfc/detail/compiled_resources.h.
#pragma once

#include "resources.h"

#include <string>

namespace rc {

// The source for resources read from the script named scriptName (named in its
// opening comment only).
std::string writeSource(const Resources& resources, const std::string& scriptName);

} // namespace rc
