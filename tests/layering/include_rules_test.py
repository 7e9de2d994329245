#!/usr/bin/env python3
"""The include-rule test refuses by default: run on a small tree of its own,
one planted file at a time, it names each fault by its file, line and rule
and lets through what the rules allow.

    include_rules_test.py INCLUDE_RULES_PY"""

import os
import subprocess
import sys
import tempfile

# Files every planted one stands among: the headers it may reach, and os/'s
# include of a POSIX header, which makes that header one os/ wraps.
BASE = {
    "os/fd.h": "#pragma once\n",
    "os/fd.cpp": '#include "os/fd.h"\n#include <unistd.h>\n',
    "mfc/afxwin.h": "#pragma once\n#include <cstdint>\n",
    "mfc/afxres.h": "#pragma once\n",
    "qtshared/file_drop.h": "#pragma once\n#include <QString>\n",
}

# (planted file, its text, what the output must name; None: nothing is refused).
CASES = [
    ("quorlan/a.cpp", '#include "mfc/afxwin.h"\n#include <cstdint>\n#include <vector>\n', None),
    ("quorlan/a.cpp", '\n#include "sys/socket.h"\n', "quorlan/a.cpp:2: #include \"sys/socket.h\": breaks the rule: "
     "a system header is included with <>, never with quotes"),
    ("quorlan/a.cpp", '#include "nowhere.h"\n', "quorlan/a.cpp:1: #include \"nowhere.h\": breaks the rule: "
     "a quoted include names a file of the tree"),
    ("quorlan/a.cpp", "#include <cstdio>\n", "includes c-system, which breaks the rule: an edition reaches"),
    ("quorlan/a.cpp", "#include <thread>\n", "includes system, which breaks the rule: an edition reaches"),
    ("quorlan/a.cpp", '#include "os/fd.h"\n', "includes os, which breaks the rule: an edition reaches"),
    ("quorlan/a.rc", '#include "afxres.h"\n', None),
    ("quorlan/a.rc", '#include "os/fd.h"\n', "quorlan/a.rc:1: #include \"os/fd.h\": includes os"),
    ("mfc/a.cpp", "#include <cstdio>\n#include <QWidget>\n", None),
    # Qt's meta-object code for the file itself is Qt, by its kind.
    ("mfc/a.cpp", '#include "a.moc"\n', None),
    ("quorlan/a.cpp", '#include "a.moc"\n', "includes qt, which breaks the rule: an edition reaches"),
    ("mfc/a.cpp", "#include <unistd.h>\n", "includes os-wrapped, which breaks the rule: a layer reaches"),
    # The Qt glue the layers and the window share: below them, above Qt alone.
    ("vcl/a.cpp", '#include "qtshared/file_drop.h"\n', None),
    ("receiver/window/a.cpp", '#include "qtshared/file_drop.h"\n', None),
    ("receiver/a.cpp", '#include "qtshared/file_drop.h"\n', "includes qtshared, which breaks the rule: receiver/"),
    ("pellory/a.cpp", '#include "qtshared/file_drop.h"\n', "includes qtshared, which breaks the rule: an edition"),
    ("qtshared/a.cpp", '#include "os/fd.h"\n', "includes os, which breaks the rule: the Qt glue"),
    ("qtshared/a.cpp", '#include "mfc/afxwin.h"\n', "includes mfc, which breaks the rule: the Qt glue"),
    ("elsewhere/a.cpp", "#include <vector>\n", "elsewhere/a.cpp:1: breaks the rule: every file is in a folder"),
    ("tests/a.cpp", 'auto script = R"(\n#include "nowhere.h"\n)";\n', None),
    # A source the build generates, judged by the folder it is generated for.
    ("BUILD/quorlan/generated.cpp", '#include "mfc/afxwin.h"\n', None),
    ("BUILD/pellory/generated.cpp", '#include "mfc/afxwin.h"\n', "pellory/generated.cpp:1: #include \"mfc/afxwin.h\": "
     "includes mfc, which breaks the rule: an edition reaches"),
]


def write(root, relative, text):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)


def main():
    script = sys.argv[1]
    failures = 0
    for planted, text, named in CASES:
        with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as build:
            for relative, base in BASE.items():
                write(root, relative, base)
            if planted.startswith("BUILD/"):
                write(build, planted[len("BUILD/"):], text)
            else:
                write(root, planted, text)
            run = subprocess.run([sys.executable, script, root, build], capture_output=True, text=True)
            refused = run.returncode != 0
            if named is None and refused or named is not None and (not refused or named not in run.stdout):
                print(f"FAIL {planted} {text!r}: exit {run.returncode}, expected {named!r}, said:\n{run.stdout}")
                failures += 1
    print(f"{len(CASES) - failures} of {len(CASES)} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
