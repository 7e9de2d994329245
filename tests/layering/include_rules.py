#!/usr/bin/env python3
"""Reads every #include of the tree (sources, headers, resource scripts) and of
the sources the build generates, and fails on each one that docs/architecture.md
does not allow, naming the file, the line and the rule.

    include_rules.py SOURCE_ROOT [BUILD_FOLDER]

It refuses by default: a file in a folder FOLDERS does not know, a quoted
include it can't find in the tree, and an include of a kind that the folder's
row does not allow all fail. The build folder's generated sources are judged
by the folder they are generated for (BUILD/quorlan/Quorlan_rc.cpp as quorlan/)."""

import os
import re
import sys

# What a folder may include, one row a folder, as the page's Dependencies say
# it. A file's row is the longest folder its path starts with. The kinds of an
# include: a row's own kind (a file of the tree in that folder), "c++" (the C++
# standard library), "c" (the part of the C library that never reaches the
# system, C++ wrappers counted as their C header), "c-system" (the C
# library's headers that do: <stdio.h>, <signal.h>, <time.h>...), "system"
# (any POSIX or Linux header, and the C++ headers that wrap the system),
# "os-wrapped" (a POSIX or Linux header, or a C++ one that wraps the system,
# that os/ itself includes), "qt", and the libraries of LIBRARIES.
LANGUAGE = ["c++", "c"]
FOLDERS = [
    # (folder, kind, kinds it may include, the rule as the page words it)
    ("filestream", "filestream", LANGUAGE,
     "filestream/ is the wire format alone"),
    ("quorlan", "quorlan", LANGUAGE + ["quorlan", "mfc", "compiled-layout", "filestream"],
     "an edition reaches its own layer and the wire format only"),
    ("pellory", "pellory", LANGUAGE + ["pellory", "vcl", "filestream"],
     "an edition reaches its own layer and the wire format only"),
    ("mfc", "mfc", LANGUAGE + ["mfc", "compiled-layout", "os", "qt", "qtshared", "c-system", "system", "filestream"],
     "a layer reaches os/, Qt, the shared Qt glue and the wire format, no system header that os/ wraps, "
     "never the other layer"),
    ("mfc/detail/compiled_resources.h", "compiled-layout", LANGUAGE,
     "the compiled layout includes the standard library only"),
    ("vcl", "vcl", LANGUAGE + ["vcl", "os", "qt", "qtshared", "c-system", "system", "filestream"],
     "a layer reaches os/, Qt, the shared Qt glue and the wire format, no system header that os/ wraps, "
     "never the other layer"),
    ("qtshared", "qtshared", LANGUAGE + ["qtshared", "qt"],
     "the Qt glue the layers and the window share stands on Qt alone"),
    ("os", "os", LANGUAGE + ["os", "c-system", "system", "os-wrapped"],
     "os/ holds system primitives and reaches nothing above it"),
    ("receiver", "receiver", LANGUAGE + ["receiver", "filestream", "c-system", "system", "os-wrapped", "libcrypto"],
     "receiver/ reaches the C library, libcrypto and the wire format, never os/, a layer, Qt or the window"),
    ("receiver/window", "receiver-window",
     LANGUAGE + ["receiver-window", "receiver", "filestream", "qt", "qtshared", "c-system", "system", "os-wrapped"],
     "the window stands on Qt, the shared Qt glue and the receiving engine alone"),
    ("tools/resource_compiler", "resource-compiler",
     LANGUAGE + ["resource-compiler", "compiled-layout", "c-system", "system", "os-wrapped"],
     "the resource compiler reaches the compiled layout alone of the tree"),
    ("tools", "tools", LANGUAGE + ["qt", "c-system", "system", "os-wrapped"],
     "the other build tools stand on Qt and the system"),
    ("tests", "tests", None, "tests reach anything"),
    ("bench", "bench", None, "benchmarks reach anything"),
]

# Headers of the C library that compute without reaching the system; a C++
# wrapper (<cstdint>) counts as its C header (<stdint.h>).
C_LANGUAGE = {
    "assert.h", "ctype.h", "errno.h", "fenv.h", "float.h", "inttypes.h", "iso646.h", "limits.h", "math.h",
    "stdalign.h", "stdarg.h", "stdbool.h", "stddef.h", "stdint.h", "stdlib.h", "string.h", "strings.h",
    "uchar.h", "wchar.h", "wctype.h",
}
# The C library's headers that reach the system: the layers may format with
# <stdio.h>, but an edition includes none of them.
C_SYSTEM = {"stdio.h", "signal.h", "time.h", "locale.h", "setjmp.h", "threads.h"}
# C++ standard headers that are the system's calls under another name.
CXX_SYSTEM = {
    "thread", "filesystem", "fstream", "iostream", "istream", "ostream", "mutex", "shared_mutex",
    "condition_variable", "future", "stop_token", "semaphore", "latch", "barrier",
}
LIBRARIES = {"openssl/": "libcrypto", "gtest/": "gtest", "gmock/": "gtest", "X11/": "x11"}
QT = re.compile(r"^(Q[A-Za-z]+$|Q[A-Za-z]+\.h$|Qt[A-Za-z]*/|q[a-z_]+\.h$)")
# Folders other than the including file's that quoted includes are looked up
# in: each library's include root holds its folder by name, so the tree's root
# stands for all of them; the rest export their folder itself.
QUOTED_SEARCH = ["", "tests/support", "quorlan", "pellory", "receiver/window", "tools/resource_compiler"]
# What is refused before any folder's row is asked, one rule a row.
UNKNOWN_FOLDER = "every file is in a folder that FOLDERS has a row for"
QUOTED_UNKNOWN = "a quoted include names a file of the tree"
QUOTED_UNTABLED = "a quoted include names a file of a folder that FOLDERS has a row for"
QUOTED_SYSTEM = "a system header is included with <>, never with quotes"

# Where the compiler finds system headers; a quoted include found only there is one.
SYSTEM_FOLDERS = ["/usr/include", "/usr/include/x86_64-linux-gnu", "/usr/local/include"]
# Names a resource script includes that its compiler knows itself.
SCRIPT_BUILTINS = {"afxres.h": "mfc/afxres.h"}

SOURCES = (".h", ".hpp", ".cpp", ".cc", ".c", ".rc")
RAW_STRING_OPENED = re.compile(r'R"[^(\s]*\((?!.*\)")')
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def row_of(relative):
    best = None
    for row in FOLDERS:
        folder = row[0]
        if (relative == folder or relative.startswith(folder + "/")) and (best is None or len(folder) > len(best[0])):
            best = row
    return best


def sources(root, skip=()):
    for folder, subfolders, files in os.walk(root):
        # Hidden folders and build folders (anything CMake configured) hold no
        # source of ours; a build folder is read on its own, for what it generates.
        subfolders[:] = [d for d in subfolders
                         if not d.startswith(".") and d not in skip
                         and not os.path.exists(os.path.join(folder, d, "CMakeCache.txt"))]
        for name in files:
            if name.endswith(SOURCES):
                yield os.path.join(folder, name)


def canonical(name):
    """A C++ wrapper of a C header by the C header's name."""
    if re.fullmatch(r"c[a-z]+", name) and name not in ("complex", "chrono", "charconv", "codecvt", "compare",
                                                       "concepts", "condition_variable", "coroutine"):
        return name[1:] + ".h"
    return name


def system_kind(name, wrapped):
    name = canonical(name)
    for prefix, library in LIBRARIES.items():
        if name.startswith(prefix):
            return library
    if QT.match(name):
        return "qt"
    if name in C_LANGUAGE:
        return "c"
    if name in C_SYSTEM:
        return "c-system"
    if name in wrapped:
        return "os-wrapped"
    if name.endswith(".h") or name in CXX_SYSTEM:
        return "system"
    return "c++"


def wrapped_by_os(root):
    wrapped = set()
    for path in sources(os.path.join(root, "os")):
        with open(path, encoding="utf-8", errors="replace") as source:
            for line in source:
                match = INCLUDE.match(line)
                if match and match.group(1) == "<":
                    name = canonical(match.group(2))
                    if system_kind(name, set()) == "system":
                        wrapped.add(name)
    return wrapped


def tree_path(root, build, path):
    """path relative to the tree, a generated file's relative to the build folder."""
    real = os.path.realpath(path)
    if build and real.startswith(build + os.sep):
        return os.path.relpath(real, build)
    return os.path.relpath(real, root)


def kind_of_include(root, build, including, bracket, name, wrapped):
    """The include's kind, or the reason it can't be told."""
    if bracket == '"':
        # Qt's meta-object compiler writes NAME.moc for NAME.cpp into the build
        # folder, and the file includes it at its end: Qt code, by its kind.
        if name == os.path.splitext(os.path.basename(including))[0] + ".moc":
            return "qt", None
        candidates = [os.path.join(os.path.dirname(including), name)]
        candidates += [os.path.join(root, folder, name) for folder in QUOTED_SEARCH]
        if including.endswith(".rc") and name in SCRIPT_BUILTINS:
            candidates.append(os.path.join(root, SCRIPT_BUILTINS[name]))
        for candidate in candidates:
            if os.path.isfile(candidate):
                row = row_of(tree_path(root, build, candidate))
                return (row[1], None) if row else (None, QUOTED_UNTABLED)
        if any(os.path.isfile(os.path.join(folder, name)) for folder in SYSTEM_FOLDERS):
            return None, QUOTED_SYSTEM
        return None, QUOTED_UNKNOWN
    return system_kind(name, wrapped), None


def check(root, build, path, wrapped):
    """The faults of one file, each a line."""
    relative = tree_path(root, build, path)
    row = row_of(relative)
    if row is None:
        return [f"{relative}:1: breaks the rule: {UNKNOWN_FOLDER}"]
    folder, kind, allowed, rule = row
    faults = []
    raw_string = False
    with open(path, encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            # A raw string (a test's resource script) holds text, not includes.
            if raw_string:
                raw_string = ')"' not in line
                continue
            raw_string = bool(RAW_STRING_OPENED.search(line))
            match = INCLUDE.match(line)
            if not match:
                continue
            target, reason = kind_of_include(root, build, path, match.group(1), match.group(2), wrapped)
            if reason:
                faults.append(f"{relative}:{number}: {line.strip()}: breaks the rule: {reason}")
            elif allowed is not None and target not in allowed:
                faults.append(f"{relative}:{number}: {line.strip()}: includes {target}, which breaks the rule: {rule}")
    return faults


def main():
    root = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else ".")
    build = os.path.realpath(sys.argv[2]) if len(sys.argv) > 2 else None
    wrapped = wrapped_by_os(root)
    faults = []
    for path in sorted(sources(root)):
        faults += check(root, build, path, wrapped)
    if build:
        # What CMake itself compiles to probe the compiler, and the include
        # roots (links back into the tree), are no generated sources of ours.
        for path in sorted(sources(build, skip=("CMakeFiles", "include"))):
            faults += check(root, build, path, wrapped)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) break the rules; docs/architecture.md lists them")
        return 1
    print("every #include keeps the rules of docs/architecture.md")
    return 0


if __name__ == "__main__":
    sys.exit(main())
