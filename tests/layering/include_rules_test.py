#!/usr/bin/env python3
"""The include-rule test refuses by default: run on a small tree and build of
its own, one planted file (or link) at a time, it names each fault by its
file, line and rule and lets through what the rules and the links allow.

    include_rules_test.py INCLUDE_RULES_PY"""

import copy
import json
import os
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the tree the include rules read
import planted as planted_case  # noqa: E402

# Files every planted one stands among: the headers it may reach, and os/'s
# include of a POSIX header, which makes that header one os/ wraps.
BASE = {
    "os/fd.h": "#pragma once\n",
    "os/fd.cpp": '#include "os/fd.h"\n#include <unistd.h>\n',
    "mfc/afxwin.h": "#pragma once\n#include <cstdint>\n",
    "mfc/afxres.h": "#pragma once\n",
    "vcl/Windows.h": "#pragma once\n",
    "qtshared/file_drop.h": "#pragma once\n#include <QString>\n",
    "vcl/detail/published.h": "#pragma once\n",
    "os/error.h": "#pragma once\n",
    "receiver/engine.h": "#pragma once\n",
    "receiver/interrupt.h": "#pragma once\n",
    "receiver/messages.h": "#pragma once\n",
    "receiver/engine/output.h": "#pragma once\n",
}
# The folders the small build reads (each has its CMakeLists.txt), and the
# include roots it makes in BUILD/include, as cmake/include_roots.cmake does:
# each root's name, and the folder or the one header it holds.
BUILT = ["os", "qtshared", "mfc", "vcl", "quorlan", "pellory", "receiver", "receiver/window", "tests"]
ROOTS = [("os", "os"), ("qtshared", "qtshared"), ("mfc", "mfc"), ("vcl", "vcl"), ("os_error", "os/error.h"),
         ("receive_engine", "receiver/engine.h"), ("receive_interrupts", "receiver/interrupt.h")]


def target(include=(), interface_include=None, link=(), interface_link=None):
    return {"type": "STATIC_LIBRARY", "folder": "", "include": list(include),
            "interface_include": list(include if interface_include is None else interface_include),
            "link": list(link), "interface_link": list(link if interface_link is None else interface_link)}


# What each target links, as the real build declares it: a layer links os/, the
# shared Qt glue and Qt for itself alone; an edition links its layer.
LINKS = {
    "os": target(["BUILD/include/os"]),
    "qtshared": target(["BUILD/include/qtshared"], link=["Qt6::Widgets"]),
    "mfc": target(["BUILD/include/mfc"], link=["os", "qtshared", "Qt6::Widgets"],
                  interface_link=["$<LINK_ONLY:os>", "$<LINK_ONLY:qtshared>", "$<LINK_ONLY:Qt6::Widgets>"]),
    "mfc_main": target(link=["mfc", "os", "Qt6::Widgets"], interface_link=[]),
    "vcl": target(["BUILD/include/vcl"], link=["os", "qtshared", "Qt6::Widgets"],
                  interface_link=["$<LINK_ONLY:os>", "$<LINK_ONLY:qtshared>", "$<LINK_ONLY:Qt6::Widgets>"]),
    "quorlan_transfer": target(["ROOT/quorlan"], link=["mfc"]),
    "quorlan_edition": target(["ROOT/quorlan"], link=["quorlan_transfer", "mfc"]),
    "Quorlan": target(link=["quorlan_edition", "mfc_main"], interface_link=[]),
    "pellory_unit": target(["ROOT/pellory"], link=["vcl"]),
    "Pellory": target(link=["pellory_unit"], interface_link=[]),
    "os_error": target(interface_include=["BUILD/include/os_error"]),
    # The engine's root holds its public header alone; the fronts see that and
    # os/'s error idiom, never os/ itself or libcrypto.
    "receive_engine": target(["BUILD/include/receive_engine"], link=["os_error", "os", "OpenSSL::Crypto"],
                             interface_link=["os_error", "$<LINK_ONLY:os>", "$<LINK_ONLY:OpenSSL::Crypto>"]),
    "receive_interrupts": target(["BUILD/include/receive_interrupts"], link=["receive_engine"]),
    "receive_command": target(link=["receive_engine", "os"], interface_link=["receive_engine", "$<LINK_ONLY:os>"]),
    "filestream-receive": target(link=["receive_command", "receive_interrupts", "os"], interface_link=[]),
    "receive_window": target(["ROOT/receiver/window"], link=["receive_engine", "qtshared", "Qt6::Widgets"],
                             interface_link=["receive_engine", "$<LINK_ONLY:qtshared>", "Qt6::Widgets"]),
    "filestream-receive-qt": target(link=["receive_window", "receive_interrupts"], interface_link=[]),
}


def linking(name, *, link=(), interface_link=(), drop=False):
    """The declared links with one target's changed: more it links (for itself, or
    for what links it too), or the target gone."""
    links = copy.deepcopy(LINKS)
    if drop:
        del links[name]
    else:
        links[name]["link"] += list(link) + list(interface_link)
        links[name]["interface_link"] += list(interface_link)
    return links


TREE_HEADER_NOT_LINKED = "is not on the include path of"
EDITION = "which breaks the rule: an edition reaches"
LAYER = "which breaks the rule: a layer reaches"

# (planted file, its text, what the output must name, the declared links;
# None: nothing is refused; None for links: LINKS). A planted BUILD/... file is
# a source the build generated.
CASES = [
    ("quorlan/a.cpp", '#include "mfc/afxwin.h"\n#include <cstdint>\n#include <vector>\n', None),
    # The tree's own headers in <> are the tree's, found where the links put them.
    ("quorlan/a.cpp", "#include <mfc/afxwin.h>\n", None),
    ("quorlan/a.cpp", '\n#include "sys/socket.h"\n', "quorlan/a.cpp:2: #include \"sys/socket.h\": breaks the rule: "
     "a system header is included with <>, never with quotes"),
    ("quorlan/a.cpp", '#include "nowhere.h"\n', "quorlan/a.cpp:1: #include \"nowhere.h\": breaks the rule: "
     "a quoted include names a file of the tree"),
    ("quorlan/a.cpp", "#include <cstdio>\n", "includes c-system, " + EDITION),
    # An edition makes no system call: the C library's environment and commands
    # (<cstdlib>: getenv, system), an assertion's abort, clocks, threads.
    ("quorlan/a.cpp", "#include <cstdlib>\n", "includes c-system, " + EDITION),
    ("pellory/a.cpp", "#include <cassert>\n", "includes c-system, " + EDITION),
    ("pellory/a.cpp", "#include <chrono>\n", "includes system, " + EDITION),
    ("quorlan/a.cpp", "#include <thread>\n", "includes system, " + EDITION),
    ("quorlan/a.cpp", '#include "os/fd.h"\n', "quorlan/a.cpp:1: #include \"os/fd.h\": breaks the rule: "
     "os/fd.h " + TREE_HEADER_NOT_LINKED + " quorlan_transfer, quorlan_edition, Quorlan"),
    ("quorlan/a.cpp", "#include <os/fd.h>\n", "os/fd.h " + TREE_HEADER_NOT_LINKED),
    ("quorlan/a.rc", '#include "afxres.h"\n', None),
    ("quorlan/a.rc", '#include "os/fd.h"\n', "quorlan/a.rc:1: #include \"os/fd.h\": breaks the rule: os/fd.h"),
    ("mfc/a.cpp", "#include <cstdio>\n#include <QWidget>\n", None),
    # An edition reaches its layer's glue only through the framework's own headers.
    ("pellory/a.cpp", '#include "vcl/detail/published.h"\n', "includes vcl-detail, " + EDITION),
    ("vcl/a.cpp", '#include "vcl/detail/published.h"\n', None),
    ("mfc/a.cpp", "#include <vcl/Windows.h>\n", "mfc/a.cpp:1: #include <vcl/Windows.h>: breaks the rule: "
     "vcl/Windows.h " + TREE_HEADER_NOT_LINKED + " mfc, mfc_main"),
    ("mfc/a.cpp", "#include <boost/asio.hpp>\n", "breaks the rule: an include names a header of a kind the test knows"),
    ("os/a.cpp", "#include <mfc/afxwin.h>\n", "os/a.cpp:1: #include <mfc/afxwin.h>: breaks the rule: mfc/afxwin.h "
     + TREE_HEADER_NOT_LINKED + " os"),
    ("os/a.cpp", "#include <QString>\n", "includes qt, which breaks the rule: os/ holds"),
    # The receiver reaches os/ once it links it, and never a layer.
    ("receiver/engine/a.cpp", "#include <os/fd.h>\n", None),
    ("receiver/engine/a.cpp", "#include <os/fd.h>\n", "os/fd.h " + TREE_HEADER_NOT_LINKED + " receive_engine",
     LINKS | {"receive_engine": target(["BUILD/include/receive_engine"], link=["os_error", "OpenSSL::Crypto"],
                                       interface_link=["os_error"])}),
    ("receiver/engine/a.cpp", "#include <mfc/afxwin.h>\n",
     "mfc/afxwin.h " + TREE_HEADER_NOT_LINKED + " receive_engine"),
    ("receiver/engine/a.cpp", "#include <openssl/evp.h>\n", None),
    ("receiver/engine/a.cpp", "#include <openssl/evp.h>\n", "libcrypto is linked by no target of receiver/engine/",
     LINKS | {"receive_engine": target(["BUILD/include/receive_engine"], link=["os_error", "os"],
                                       interface_link=["os_error"])}),
    ("receiver/a.cpp", '#include "receiver/engine.h"\n#include "receiver/interrupt.h"\n#include <os/fd.h>\n', None),
    ("receiver/a.cpp", "#include <openssl/evp.h>\n", "includes libcrypto, which breaks the rule: the command"),
    # The fronts see the engine's public header, never its insides: the command
    # that lives beside them by the include rule, the window by its include path.
    ("receiver/a.cpp", '#include "engine/output.h"\n', "includes receive-engine-inside, which breaks the rule: "
     "the command"),
    ("receiver/window/a.cpp", '#include "receiver/engine/output.h"\n',
     "receiver/engine/output.h " + TREE_HEADER_NOT_LINKED + " receive_window, filestream-receive-qt"),
    ("receiver/window/a.cpp", '#include "receiver/messages.h"\n', "receiver/messages.h " + TREE_HEADER_NOT_LINKED),
    ("receiver/window/a.cpp", "#include <os/fd.h>\n", "os/fd.h " + TREE_HEADER_NOT_LINKED),
    # The engine's libcrypto is the engine's: the window stands on the engine and Qt.
    ("receiver/window/a.cpp", '#include "receiver/engine.h"\n#include "os/error.h"\n#include <QWidget>\n', None),
    ("receiver/window/a.cpp", "#include <openssl/evp.h>\n", "includes libcrypto, which breaks the rule: the window"),
    # Qt's meta-object code for the file itself is Qt, by its kind.
    ("mfc/a.cpp", '#include "a.moc"\n', None),
    ("quorlan/a.cpp", '#include "a.moc"\n', "includes qt, " + EDITION),
    ("mfc/a.cpp", "#include <unistd.h>\n", "includes os-wrapped, " + LAYER),
    # Nothing is let through that the test can't read as a literal include.
    ("mfc/a.cpp", "#define HEADER <unistd.h>\n#include HEADER\n", "mfc/a.cpp:2: #include HEADER: breaks the rule: "
     "an #include names its header literally"),
    ("mfc/a.cpp", "#include_next <stdio.h>\n", "mfc/a.cpp:1: #include_next <stdio.h>: breaks the rule: "
     "a header is included with #include alone"),
    ("quorlan/a.cpp", '%:include "os/fd.h"\n', "os/fd.h " + TREE_HEADER_NOT_LINKED),
    ("quorlan/a.cpp", '#include \\\n  "os/fd.h"\n', "quorlan/a.cpp:1: #include"),
    ("quorlan/a.cpp", '# /* the floor */ include <os/fd.h>\n', "os/fd.h " + TREE_HEADER_NOT_LINKED),
    # Every C and C++ file kind is read; a file of a kind the test does not know fails.
    ("quorlan/a.cxx", '#include "os/fd.h"\n', "quorlan/a.cxx:1: #include \"os/fd.h\": breaks the rule"),
    ("quorlan/a.hh", '#include "os/fd.h"\n', "quorlan/a.hh:1: #include \"os/fd.h\": breaks the rule"),
    ("quorlan/a.inl", '#include "os/fd.h"\n', "quorlan/a.inl:1: #include \"os/fd.h\": breaks the rule"),
    ("quorlan/a", '#include "os/fd.h"\n', "quorlan/a:1: #include \"os/fd.h\": breaks the rule"),
    ("quorlan/a.tmpl", "text\n", "quorlan/a.tmpl: breaks the rule: every file of the tree is of a kind the test knows"),
    # The Qt glue the layers and the window share: below them, above Qt alone.
    ("vcl/a.cpp", "#include <qtshared/file_drop.h>\n", None),
    ("receiver/window/a.cpp", '#include "qtshared/file_drop.h"\n', None),
    ("receiver/a.cpp", "#include <qtshared/file_drop.h>\n", "qtshared/file_drop.h " + TREE_HEADER_NOT_LINKED),
    ("pellory/a.cpp", "#include <qtshared/file_drop.h>\n", "qtshared/file_drop.h " + TREE_HEADER_NOT_LINKED),
    ("qtshared/a.cpp", "#include <os/fd.h>\n", "os/fd.h " + TREE_HEADER_NOT_LINKED + " qtshared"),
    ("qtshared/a.cpp", "#include <os/fd.h>\n", "includes os, which breaks the rule: the Qt glue",
     linking("qtshared", link=["os"])),
    ("elsewhere/a.cpp", "#include <vector>\n", "elsewhere/a.cpp:1: breaks the rule: every file is in a folder"),
    ("tests/a.cpp", 'auto script = R"(\n#include "nowhere.h"\n)";\n', None),
    # A source the build generates, judged by the folder it is generated for,
    # hidden folders (Qt's resource compiler writes into .rcc/) included.
    ("BUILD/quorlan/generated.cpp", '#include "mfc/afxwin.h"\n', None),
    ("BUILD/pellory/generated.cpp", '#include "mfc/afxwin.h"\n', "pellory/generated.cpp:1: #include \"mfc/afxwin.h\": "
     "breaks the rule: mfc/afxwin.h " + TREE_HEADER_NOT_LINKED + " pellory_unit, Pellory"),
    ("BUILD/pellory/.rcc/qrc_a.cpp", "#include <os/fd.h>\n", "pellory/.rcc/qrc_a.cpp:1: #include <os/fd.h>"),
    ("BUILD/receiver/window/CMakeFiles/a.dir/.rcc/qrc_a.cpp", "#include <mfc/afxwin.h>\n",
     "receiver/window/CMakeFiles/a.dir/.rcc/qrc_a.cpp:1"),
    # A link is held to the row as an include is: an edition linking os/ or Qt
    # for what links it breaks the rule before any file includes them.
    ("quorlan/a.cpp", "#include <vector>\n", "quorlan/: quorlan_transfer links os, whose include path holds os (os), "
     "which breaks the rule: an edition reaches", linking("quorlan_transfer", interface_link=["os"])),
    ("pellory/a.cpp", "#include <vector>\n", "pellory/: pellory_unit links Qt6::Widgets (qt), which breaks the rule",
     linking("pellory_unit", link=["Qt6::Widgets"])),
    ("mfc/a.cpp", "#include <vector>\n", "mfc/: mfc links vcl, whose include path holds vcl (vcl), which breaks",
     linking("mfc", link=["vcl"])),
    ("receiver/engine/a.cpp", "#include <vector>\n", "receive_engine links boost_system: every library a folder's "
     "targets link is of a kind LINKED knows", linking("receive_engine", link=["boost_system"])),
    ("receiver/engine/a.cpp", "#include <vector>\n", "no target receive_engine: a row names targets the build declares",
     linking("receive_engine", drop=True)),
    # Without the build's declared links nothing can be judged.
    ("quorlan/a.cpp", "#include <vector>\n", "breaks the rule: the build declares what each target links", {}),
]


def write(root, relative, text):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)


def declare(root, build, links):
    """The small build: its include roots, and its declared links."""
    for name, path in ROOTS:
        os.makedirs(os.path.dirname(os.path.join(build, "include", name, path)), exist_ok=True)
        os.symlink(os.path.join(root, path), os.path.join(build, "include", name, path))
    if not links:
        return
    paths = {"BUILD": build, "ROOT": root}
    declared = {}
    for name, fields in links.items():
        fields = copy.deepcopy(fields)
        for key in ("include", "interface_include"):
            fields[key] = [os.path.join(paths[d.split("/")[0]], *d.split("/")[1:]) for d in fields[key]]
        declared[name] = fields
    write(build, "declared_links.json", json.dumps({"build": build, "folders": BUILT, "targets": declared}))


def main():
    script = sys.argv[1]
    failures = 0
    for case in CASES:
        planted, text, named = case[:3]
        links = case[3] if len(case) > 3 else LINKS
        with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as build:
            root, build = os.path.realpath(root), os.path.realpath(build)
            for relative, base in BASE.items():
                write(root, relative, base)
            for folder in BUILT:
                write(root, os.path.join(folder, "CMakeLists.txt"), "")
            declare(root, build, links)
            if planted.startswith("BUILD/"):
                write(build, planted[len("BUILD/"):], text)
            else:
                write(root, planted, text)
            if not planted_case.as_expected(f"{planted} {text!r}", [sys.executable, script, root, build], named):
                failures += 1
    return planted_case.tally(len(CASES), failures)


if __name__ == "__main__":
    sys.exit(main())
