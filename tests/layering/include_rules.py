#!/usr/bin/env python3
"""Reads every #include in the tree and fails on each arrow that
docs/architecture.md forbids, naming the file, the line and the rule.

    include_rules.py SOURCE_ROOT

A folder's kind is the longest entry of FOLDERS its path starts with; a new
folder is one line there. RULES says which kinds of target each kind may not
include."""

import os
import re
import sys

# Folder (relative to the root) -> its kind.
FOLDERS = {
    "quorlan": "quorlan",
    "pellory": "pellory",
    "mfc": "mfc",
    "vcl": "vcl",
    "os": "os",
    "filestream": "filestream",
    "receiver": "receiver",
    "receiver/window": "receiver-window",
    "tools": "tools",
    "packaging": "packaging",
    "tests": "tests",
    "bench": "bench",
}

PRODUCT = ["quorlan", "pellory", "mfc", "vcl", "os", "filestream", "receiver", "receiver-window", "tools"]

# (the rule as the architecture page words it, the kinds it binds, the kinds of
# include it forbids them). Besides folder kinds, an include is of kind "qt" (a
# Qt header), "system" (a C or POSIX header: <name.h>) or "os-wrapped" (one of
# the system headers os/ includes).
RULES = [
    ("edition <-> edition", ["quorlan"], ["pellory"]),
    ("edition <-> edition", ["pellory"], ["quorlan"]),
    ("an edition -> the other edition's layer", ["quorlan"], ["vcl"]),
    ("an edition -> the other edition's layer", ["pellory"], ["mfc"]),
    ("an edition -> Qt, os/ or a system header", ["quorlan", "pellory"], ["qt", "os", "system"]),
    ("layer <-> layer", ["mfc"], ["vcl"]),
    ("layer <-> layer", ["vcl"], ["mfc"]),
    ("a layer -> a system header that os/ wraps", ["mfc", "vcl"], ["os-wrapped"]),
    ("os/ -> upward", ["os"], ["mfc", "vcl", "quorlan", "pellory", "qt", "receiver", "receiver-window", "tools"]),
    ("receiver/ -> os/, a layer or Qt", ["receiver"], ["os", "mfc", "vcl", "qt", "receiver-window"]),
    ("receiver/window/ -> os/, a layer or an edition", ["receiver-window"], ["os", "mfc", "vcl", "quorlan", "pellory"]),
    ("product code -> tests/ or bench/", PRODUCT, ["tests", "bench"]),
]

SOURCES = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT = re.compile(r"^(Q[A-Za-z]|Qt[A-Za-z]*/|q[a-z]+\.h$)")


def kind_of_path(relative):
    best = None
    for folder in FOLDERS:
        if (relative == folder or relative.startswith(folder + "/")) and (best is None or len(folder) > len(best)):
            best = folder
    return FOLDERS[best] if best else None


def sources(root):
    for folder, subfolders, files in os.walk(root):
        # Build folders (anything CMake configured) and hidden ones hold no source of ours.
        subfolders[:] = [d for d in subfolders
                         if not d.startswith(".") and not os.path.exists(os.path.join(folder, d, "CMakeCache.txt"))]
        for name in files:
            if name.endswith(SOURCES):
                yield os.path.join(folder, name)


def wrapped_by_os(root):
    wrapped = set()
    for path in sources(os.path.join(root, "os")):
        with open(path, encoding="utf-8", errors="replace") as source:
            for line in source:
                match = INCLUDE.match(line)
                if match and match.group(1) == "<" and match.group(2).endswith(".h"):
                    wrapped.add(match.group(2))
    return wrapped


def kinds_of_include(root, including, bracket, name, wrapped):
    """The kinds of what an include names: a folder of the tree, or Qt, or the system."""
    candidates = [os.path.join(root, name)]
    if bracket == '"':
        candidates.insert(0, os.path.join(os.path.dirname(including), name))
    for candidate in candidates:
        if os.path.exists(candidate):
            relative = os.path.relpath(os.path.realpath(candidate), os.path.realpath(root))
            kind = kind_of_path(relative)
            return [kind] if kind else []
    if bracket == '"':
        return []
    if QT.match(name):
        return ["qt"]
    if name.endswith(".h"):
        return ["system"] + (["os-wrapped"] if name in wrapped else [])
    return []


def main():
    root = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else ".")
    wrapped = wrapped_by_os(root)
    broken = 0
    for path in sorted(sources(root)):
        relative = os.path.relpath(path, root)
        kind = kind_of_path(relative)
        rules = [rule for rule in RULES if kind in rule[1]]
        if not rules:
            continue
        with open(path, encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                targets = kinds_of_include(root, path, match.group(1), match.group(2), wrapped)
                for rule, _, forbidden in rules:
                    if any(target in forbidden for target in targets):
                        print(f"{relative}:{number}: {line.strip()}: breaks the rule {rule}")
                        broken += 1
                        break
    if broken:
        print(f"{broken} forbidden include(s); docs/architecture.md lists the rules")
        return 1
    print("every #include keeps the rules of docs/architecture.md")
    return 0


if __name__ == "__main__":
    sys.exit(main())
