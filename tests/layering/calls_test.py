#!/usr/bin/env python3
"""The call test refuses every call but those of what a part stands on and the
pure pieces': run on small objects of its own, one planted edition or layer
at a time, it names each call that reaches the system, whichever header
brought it in.

    calls_test.py CALLS_PY NM CXX"""

import json
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the tree the include rules read
import planted  # noqa: E402

# What a planted edition stands on (its layer), what a planted layer stands on
# (os/), and what the planted shared Qt glue stands on (Qt).
GROUND = {
    "edition": "#include <string>\nvoid LayerCall(const std::string&) {}\n",
    "layer": "namespace os { int readFile(int fd) { return fd; } }\n",
    "qt-glue": "struct QSysInfo { static int machineHostName(); };\nint QSysInfo::machineHostName() { return 1; }\n",
}
DECLARED = "#include <string>\nvoid LayerCall(const std::string&);\n"

# (edition or layer, its source, the call the output must name; None: nothing is refused).
CASES = [
    ("edition", DECLARED + "#include <memory>\n#include <vector>\n#include <map>\n#include <cstring>\n"
     "int f(const char* s) { std::map<int, std::string> m; m[1] = s; std::vector<char> v(std::strlen(s));\n"
     "  auto p = std::make_unique<int[]>(8); LayerCall(m[1]); return int(v.size()) + p[0]; }\n", None),
    # <string> brings the C library's environment in without <cstdlib>.
    ("edition", "#include <string>\nconst char* f() { return std::getenv(\"HOME\"); }\n", "calls getenv"),
    ("edition", "#include <cstdlib>\nint f() { return std::system(\"true\"); }\n", "calls system"),
    ("edition", "#include <chrono>\nlong f() { return std::chrono::steady_clock::now().time_since_epoch().count(); }\n",
     "calls std::chrono::_V2::steady_clock::now()"),
    ("edition", "#include <random>\nunsigned f() { std::random_device d; return d(); }\n", "calls std::random_device"),
    ("edition", "#include <iostream>\nvoid f() { std::cout << 1; }\n", "calls std::cout"),
    # A call of the framework's that the layer does not define is no call of its layer's.
    ("edition", "void Missing();\nvoid f() { Missing(); }\n", "calls Missing()"),
    # A layer reads the environment it was given, and reaches the system through os/ alone.
    ("layer", "#include <cstdlib>\nnamespace os { int readFile(int); }\n"
     "int f() { return os::readFile(std::getenv(\"X\") ? 1 : 0); }\n", None),
    ("layer", "#include <unistd.h>\nlong f(char* b) { return ::read(0, b, 1); }\n", "layer: part.cpp.o calls read"),
    ("layer", "#include <filesystem>\nbool f() { return std::filesystem::exists(\"/\"); }\n",
     "calls std::filesystem::status"),
    # The shared Qt glue reaches the system through Qt alone.
    ("qt-glue", "struct QSysInfo { static int machineHostName(); };\nint f() { return QSysInfo::machineHostName(); }\n",
     None),
    ("qt-glue", "#include <unistd.h>\nint f(char* b) { return ::gethostname(b, 8); }\n",
     "qt-glue: part.cpp.o calls gethostname"),
]


def compile_object(cxx, folder, name, text):
    source = os.path.join(folder, name + ".cpp")
    with open(source, "w", encoding="utf-8") as file:
        file.write(text)
    subprocess.run([cxx, "-std=c++20", "-O2", "-c", source, "-o", source + ".o"], check=True)
    return source + ".o"


def main():
    script, nm, cxx = sys.argv[1:4]
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        ground = {kind: compile_object(cxx, folder, f"ground_{kind}", text) for kind, text in GROUND.items()}
        for number, (kind, text, named) in enumerate(CASES):
            case = os.path.join(folder, str(number))
            os.mkdir(case)
            part = compile_object(cxx, case, "part", text)
            listing = os.path.join(case, "parts.json")
            with open(listing, "w", encoding="utf-8") as file:
                json.dump({kind: {"kind": kind, "objects": [part], "defined": [ground[kind]]}}, file)
            if not planted.as_expected(f"{kind} {text!r}", [sys.executable, script, nm, listing], named):
                failures += 1
    return planted.tally(len(CASES), failures)


if __name__ == "__main__":
    sys.exit(main())
