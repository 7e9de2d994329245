// resource-compiler SCRIPT.rc OUTPUT.cpp [DEPFILE]: compiles a resource script
// into a C++ source of constants that the program links. A faulty script is
// reported as "file:line: error: ..." and writes nothing. The depfile names
// every file the script read, so that the build compiles it again when one changes.
#include "script_reader.h"
#include "source_writer.h"

#include <cstdio>
#include <fstream>

namespace {

// Make's quoting of a path in a depfile: spaces, '#' and '$' escaped.
std::string depfilePath(const std::string& path)
{
    std::string out;
    for (const char c : path) {
        if (c == ' ' || c == '#')
            out += '\\';
        else if (c == '$')
            out += '$';
        out += c;
    }
    return out;
}

bool writeFile(const std::string& path, const std::string& text)
{
    // Written beside the target and renamed over it, so that a failed write
    // never leaves half a source that the next build would take as current.
    const std::string temporary = path + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "resource-compiler: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: resource-compiler SCRIPT.rc OUTPUT.cpp [DEPFILE]\n");
        return 2;
    }
    const std::string script = argv[1], output = argv[2];
    const rc::ScriptResult result = rc::readScript(script);
    if (!result.resources) {
        std::fprintf(stderr, "%s\n", result.error.c_str());
        return 1;
    }
    if (!writeFile(output, rc::writeSource(*result.resources, std::filesystem::path(script).filename().string())))
        return 1;
    if (argc == 4) {
        std::string rule = depfilePath(output) + ":";
        for (const std::filesystem::path& file : result.filesRead)
            rule += " " + depfilePath(file.string());
        if (!writeFile(argv[3], rule + "\n"))
            return 1;
    }
    return 0;
}
