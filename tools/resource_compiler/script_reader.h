// Reads a resource script: the part of the resource-compiler language that the
// dialog edition's script uses, and nothing the dialog host could not draw.
#pragma once

#include "resources.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rc {

struct ScriptResult {
    std::optional<Resources> resources;           // empty on a fault
    std::string error;                            // "file:line: error: what", as compilers write it
    std::vector<std::filesystem::path> filesRead; // the script and every file it named
};

// Reads the script at path; the files it names are found next to it.
ScriptResult readScript(const std::filesystem::path& path);

} // namespace rc
