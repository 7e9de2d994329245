#!/usr/bin/env python3
"""The call test refuses every call but the layer's and the pure pieces': run
on small objects of its own, one planted edition at a time, it names each call
that reaches the system, whichever header brought it in.

    edition_calls_test.py EDITION_CALLS_PY NM CXX"""

import json
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the tree the include rules read
import planted  # noqa: E402

LAYER = "#include <string>\nvoid LayerCall(const std::string&) {}\n"
DECLARED = "#include <string>\nvoid LayerCall(const std::string&);\n"

# (the edition's source, the call the output must name; None: nothing is refused).
CASES = [
    (DECLARED + "#include <memory>\n#include <vector>\n#include <map>\n#include <cstring>\n"
     "int f(const char* s) { std::map<int, std::string> m; m[1] = s; std::vector<char> v(std::strlen(s));\n"
     "  auto p = std::make_unique<int[]>(8); LayerCall(m[1]); return int(v.size()) + p[0]; }\n", None),
    # <string> brings the C library's environment in without <cstdlib>.
    ("#include <string>\nconst char* f() { return std::getenv(\"HOME\"); }\n", "calls getenv"),
    ("#include <cstdlib>\nint f() { return std::system(\"true\"); }\n", "calls system"),
    ("#include <chrono>\nlong f() { return std::chrono::steady_clock::now().time_since_epoch().count(); }\n",
     "calls std::chrono::_V2::steady_clock::now()"),
    ("#include <random>\nunsigned f() { std::random_device d; return d(); }\n", "calls std::random_device"),
    ("#include <iostream>\nvoid f() { std::cout << 1; }\n", "calls std::cout"),
    # A call of the framework's that the layer does not define is no call of its layer's.
    ("void Missing();\nvoid f() { Missing(); }\n", "calls Missing()"),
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
        layer = compile_object(cxx, folder, "layer", LAYER)
        for number, (text, named) in enumerate(CASES):
            edition = compile_object(cxx, folder, f"edition{number}", text)
            listing = os.path.join(folder, f"editions{number}.json")
            with open(listing, "w", encoding="utf-8") as file:
                json.dump({"edition": {"objects": [edition], "layer": [layer]}}, file)
            if not planted.as_expected(repr(text), [sys.executable, script, nm, listing], named):
                failures += 1
    return planted.tally(len(CASES), failures)


if __name__ == "__main__":
    sys.exit(main())
