#!/usr/bin/env python3
"""Reads every #include of the tree (every C and C++ file, and resource
scripts) and of the sources the build generates, and fails on each one that
docs/architecture.md does not allow, naming the file, the line and the rule.

    include_rules.py [SOURCE_ROOT [BUILD_FOLDER]]

SOURCE_ROOT is the tree this script is in unless given, BUILD_FOLDER its
build/ (the folder scripts/build.sh builds into) unless given.

Nothing is allowed by default. A file of a kind the test does not know, a
source in a folder FOLDERS has no row for, an include it can't read as a
literal name, a header of no kind it knows, and an include of a kind that the
folder's row does not allow all fail. A folder reaches the tree's other
folders only through what its targets link, as the build declares it
(BUILD_FOLDER/declared_links.json, cmake/declared_links.cmake): a header is
found on the include path those links give, as the compiler finds it, and a
link that reaches a folder the row does not allow fails too. The build
folder's generated sources are judged by the folder they are generated for
(BUILD/quorlan/Quorlan_rc.cpp as quorlan/)."""

import json
import os
import re
import sys

# What a folder may include, one row a folder, as the page's Dependencies say
# it. A file's row is the longest folder its path starts with. The kinds of an
# include: a row's own kind (a file of the tree in that folder), "c++" (the C++
# standard library's headers that compute only), "c" (the part of the C
# library that never reaches the system, C++ wrappers counted as their C
# header), "c-system" (the C library's headers that do: <stdio.h>,
# <stdlib.h>...), "system" (POSIX and Linux headers, and the C++ headers that
# reach the system), "os-wrapped" (a POSIX or Linux header, or a C++ one that
# reaches the system, that os/ itself includes), "qt", and the libraries of
# LIBRARIES. A folder's targets are the CMake targets built from it: the tree's
# headers and the libraries it includes must also be on what they link. None
# for targets: the folder reaches anything, and its includes are looked up in
# QUOTED_SEARCH.
LANGUAGE = ["c++", "c"]
FOLDERS = [
    # (folder, kind, its targets, kinds it may include, the rule as the page words it)
    ("filestream", "filestream", ["filestream"], LANGUAGE,
     "filestream/ is the wire format alone"),
    ("quorlan", "quorlan", ["quorlan_transfer", "quorlan_edition", "Quorlan"],
     LANGUAGE + ["quorlan", "mfc", "compiled-layout", "filestream"],
     "an edition reaches its own layer and the wire format only"),
    ("pellory", "pellory", ["pellory_unit", "Pellory"], LANGUAGE + ["pellory", "vcl", "filestream"],
     "an edition reaches its own layer and the wire format only"),
    ("mfc", "mfc", ["mfc", "mfc_main"],
     LANGUAGE + ["mfc", "mfc-detail", "compiled-layout", "os", "os-error", "qt", "qtshared", "c-system", "system", "filestream"],
     ("a layer reaches os/, Qt, the shared Qt glue and the wire format, no system header that os/ wraps, "
     "never the other layer")),
    # A layer's own glue, which its edition reaches only through the
    # framework's headers (the compiled layout, below, apart).
    ("mfc/detail", "mfc-detail", ["mfc", "mfc_main"],
     LANGUAGE + ["mfc", "mfc-detail", "compiled-layout", "os", "os-error", "qt", "qtshared", "c-system", "system", "filestream"],
     ("a layer reaches os/, Qt, the shared Qt glue and the wire format, no system header that os/ wraps, "
     "never the other layer")),
    ("mfc/detail/compiled_resources.h", "compiled-layout", [], LANGUAGE,
     "the compiled layout includes the standard library only"),
    ("vcl", "vcl", ["vcl"],
     LANGUAGE + ["vcl", "vcl-detail", "os", "os-error", "qt", "qtshared", "c-system", "system", "filestream"],
     ("a layer reaches os/, Qt, the shared Qt glue and the wire format, no system header that os/ wraps, "
     "never the other layer")),
    ("vcl/detail", "vcl-detail", ["vcl"],
     LANGUAGE + ["vcl", "vcl-detail", "os", "os-error", "qt", "qtshared", "c-system", "system", "filestream"],
     ("a layer reaches os/, Qt, the shared Qt glue and the wire format, no system header that os/ wraps, "
     "never the other layer")),
    ("qtshared", "qtshared", ["qtshared"], LANGUAGE + ["qtshared", "qt"],
     "the Qt glue the layers and the window share stands on Qt alone"),
    ("os", "os", ["os"], LANGUAGE + ["os", "os-error", "c-system", "system", "os-wrapped"],
     "os/ holds system primitives and reaches nothing above it"),
    # The error idiom, which what shows an os/ call's failure sees of os/ alone.
    ("os/error.h", "os-error", [], LANGUAGE, "os/'s error idiom is the standard library alone"),
    # The command, and the signal handling both fronts share.
    ("receiver", "receive-command", ["receive_command", "filestream-receive", "receive_interrupts"],
     LANGUAGE + ["receive-command", "receive-engine", "receive-interrupts", "filestream", "os", "os-error",
                 "c-system", "system"],
     "the command reaches the engine's public header, the signal handling, os/ and the wire format, no system "
     "header that os/ wraps, never the engine's insides, a layer, Qt or the window"),
    # The engine's public header: the fronts compile it with the engine's root,
    # the wire format and os/'s error idiom alone on their path.
    ("receiver/engine.h", "receive-engine", ["receive_engine"],
     LANGUAGE + ["receive-engine", "filestream", "os", "os-error", "c-system", "system", "libcrypto"],
     "the engine's public header reaches the wire format and os/'s error idiom"),
    ("receiver/interrupt.h", "receive-interrupts", ["receive_interrupts"],
     LANGUAGE + ["receive-engine", "filestream", "os-error"],
     "the signal handling's header reaches the engine's public header alone"),
    ("receiver/engine", "receive-engine-inside", ["receive_engine"],
     LANGUAGE + ["receive-engine-inside", "receive-engine", "filestream", "os", "os-error", "c-system", "system",
                 "libcrypto"],
     "the engine reaches os/, libcrypto and the wire format, no system header that os/ wraps, never a front, a "
     "layer or Qt"),
    ("receiver/window", "receiver-window", ["receive_window", "filestream-receive-qt"],
     LANGUAGE + ["receiver-window", "receive-engine", "receive-interrupts", "filestream", "os-error", "qt",
                 "qtshared", "c-system", "system", "os-wrapped"],
     "the window stands on Qt, the shared Qt glue and the receiving engine's public headers alone"),
    ("tools/resource_compiler", "resource-compiler", ["resource_compiler_core", "resource-compiler"],
     LANGUAGE + ["resource-compiler", "compiled-layout", "c-system", "system", "os-wrapped"],
     "the resource compiler reaches the compiled layout alone of the tree"),
    ("tools", "tools", ["icon-png"], LANGUAGE + ["qt", "c-system", "system", "os-wrapped"],
     "the other build tools stand on Qt and the system"),
    ("tests", "tests", None, None, "tests reach anything"),
    ("bench", "bench", None, None, "benchmarks reach anything"),
]

# The C++ standard library's headers that compute without reaching the system.
CXX_LANGUAGE = {
    "algorithm", "any", "array", "bit", "bitset", "charconv", "compare", "complex", "concepts", "coroutine",
    "deque", "exception", "expected", "format", "forward_list", "functional", "initializer_list", "iomanip",
    "ios", "iosfwd", "iterator", "limits", "list", "map", "memory", "memory_resource", "new", "numbers",
    "numeric", "optional", "queue", "ranges", "ratio", "regex", "scoped_allocator", "set", "source_location",
    "span", "sstream", "stack", "stdexcept", "streambuf", "string", "string_view", "system_error", "tuple",
    "type_traits", "typeindex", "typeinfo", "unordered_map", "unordered_set", "utility", "valarray", "variant",
    "vector", "version",
}
# C++ standard headers that are the system's calls under another name: threads
# and their waits, files and streams on them, clocks, the random device, the
# environment's locale.
CXX_SYSTEM = {
    "thread", "filesystem", "fstream", "iostream", "istream", "ostream", "mutex", "shared_mutex",
    "condition_variable", "future", "stop_token", "semaphore", "latch", "barrier", "atomic", "chrono", "random",
    "locale", "execution", "print", "syncstream", "stacktrace", "spanstream",
}
# Headers of the C library that compute without reaching the system; a C++
# wrapper (<cstdint>) counts as its C header (<stdint.h>).
C_LANGUAGE = {
    "ctype.h", "errno.h", "fenv.h", "float.h", "inttypes.h", "iso646.h", "limits.h", "math.h", "stdalign.h",
    "stdarg.h", "stdbool.h", "stddef.h", "stdint.h", "string.h", "strings.h", "uchar.h", "wctype.h",
}
# The C library's headers that reach the system: files and streams, the
# environment and commands (<stdlib.h>'s getenv and system), signals, clocks,
# locales, an assertion's message and abort. The layers may use them; an
# edition includes none.
C_SYSTEM = {
    "assert.h", "locale.h", "setjmp.h", "signal.h", "stdio.h", "stdlib.h", "threads.h", "time.h", "wchar.h",
}
C_WRAPPERS = {"c" + name[:-2]: name for name in C_LANGUAGE | C_SYSTEM}
# POSIX and Linux headers, by folder and by name.
SYSTEM_FOLDERS_OF_HEADERS = ("sys/", "linux/", "asm/", "asm-generic/", "netinet/", "arpa/", "net/", "bits/")
SYSTEM_HEADERS = {
    "aio.h", "byteswap.h", "dirent.h", "dlfcn.h", "elf.h", "endian.h", "err.h", "error.h", "execinfo.h",
    "fcntl.h", "features.h", "fnmatch.h", "getopt.h", "glob.h", "grp.h", "iconv.h", "ifaddrs.h", "langinfo.h",
    "libintl.h", "link.h", "malloc.h", "mqueue.h", "netdb.h", "nl_types.h", "paths.h", "poll.h", "pthread.h",
    "pty.h", "pwd.h", "regex.h", "sched.h", "search.h", "semaphore.h", "spawn.h", "sysexits.h", "syslog.h",
    "termios.h", "ucontext.h", "unistd.h", "utime.h", "wordexp.h",
}
# C++ headers that reach the system which os/ includes and a layer may all the
# same: os/ gives its clock's time in <chrono>'s types, and the layers compute
# with them; the clock itself they read through os/ (the seam's monotonicNow).
NOT_WRAPPED = {"chrono"}
LIBRARIES = {"openssl/": "libcrypto", "gtest/": "gtest", "gmock/": "gtest", "X11/": "x11", "xcb/": "x11",
             "atspi/": "atspi", "dbus/": "dbus"}
QT = re.compile(r"^(Q[A-Za-z]+$|Q[A-Za-z]+\.h$|Qt[A-Za-z]*/|q[a-z_]+\.h$)")
# The kinds of what a target links from outside the tree, by name; a target
# of the tree gives what its include directories hold.
LINKED = [
    (re.compile(r"^Qt6::"), "qt"), (re.compile(r"^OpenSSL::Crypto$"), "libcrypto"),
    (re.compile(r"^GTest::"), "gtest"), (re.compile(r"^X11::"), "x11"),
    # The system's own: its headers are "system", allowed by the row alone.
    (re.compile(r"^(Threads::Threads|dl|pthread|rt)$"), None),
]
# Folders other than the including file's that the includes of a folder that
# reaches anything are looked up in, as their targets' include paths hold
# them: each library's include root holds its folder by name, so the tree's
# root stands for all of them; the rest export their folder itself.
QUOTED_SEARCH = ["", "tests/support", "quorlan", "pellory", "receiver/window", "tools/resource_compiler"]

# What the test reads: every C and C++ file kind, and resource scripts. A file
# with no ending is read too (a header may have none). Every other file of the
# tree is of a kind that holds no include, or it fails.
SOURCES = {
    ".h", ".hh", ".hpp", ".hxx", ".h++", ".H", ".inl", ".ipp", ".tcc", ".tpp", ".ixx", ".cppm",
    ".c", ".cc", ".cpp", ".cxx", ".c++", ".C", ".rc",
}
NOT_SOURCES = {
    ".txt", ".md", ".sh", ".py", ".cmake", ".in", ".json", ".1", ".xml", ".desktop", ".svg", ".png", ".ico",
    ".xpm", ".dfm", ".qrc", ".ts", ".po", ".pot", ".supp",
}

# What is refused before any folder's row is asked, one rule a row.
UNKNOWN_FOLDER = "every file is in a folder that FOLDERS has a row for"
UNKNOWN_FILE_KIND = ("every file of the tree is of a kind the test knows: a C or C++ source it reads (SOURCES) "
                     "or a file that holds no include (NOT_SOURCES)")
NOT_LITERAL = "an #include names its header literally, in <> or quotes, never through a macro"
NOT_PLAIN = "a header is included with #include alone: #include_next and #import are refused"
QUOTED_UNKNOWN = "a quoted include names a file of the tree"
QUOTED_UNTABLED = "an include of the tree names a file of a folder that FOLDERS has a row for"
QUOTED_SYSTEM = "a system header is included with <>, never with quotes"
UNKNOWN_HEADER = ("an include names a header of a kind the test knows: the tree's, the C++ or C library's, "
                  "the system's (POSIX, Linux) or one of LIBRARIES")
NOT_LINKED = "a folder includes the tree's headers that its targets link, found on the include path they give"
NO_LINKS = "the build declares what each target links (declared_links.json, written when it is configured)"
UNKNOWN_TARGET = "a row names targets the build declares"
UNKNOWN_LINK = "every library a folder's targets link is of a kind LINKED knows"

# Where the compiler finds system headers; a quoted include found only there is one.
SYSTEM_FOLDERS = ["/usr/include", "/usr/include/x86_64-linux-gnu", "/usr/local/include"]
# Names a resource script includes that its compiler knows itself.
SCRIPT_BUILTINS = {"afxres.h": "mfc/afxres.h"}

RAW_STRING_OPENED = re.compile(r'R"[^(\s]*\((?!.*\)")')
# A preprocessing directive that includes (or, for #import, might): "%:" is
# the alternative spelling of "#".
DIRECTIVE = re.compile(r"^\s*(?:#|%:)\s*(include_next|include|import)\b(.*)$")
LITERAL = re.compile(r'^\s*(?:<([^>]+)>|"([^"]+)")\s*(?://.*)?$')
GENERATOR_EXPRESSION = re.compile(r"^\$<([A-Z_]+):(.*)>$")


def row_of(relative):
    best = None
    for row in FOLDERS:
        folder = row[0]
        if (relative == folder or relative.startswith(folder + "/")) and (best is None or len(folder) > len(best[0])):
            best = row
    return best


def ending(name):
    return os.path.splitext(name)[1]


def tree_files(root):
    """Every file of the tree, with what is done with it: "read", "skip" (a kind that holds
    no include) or "unknown"."""
    for folder, subfolders, files in os.walk(root):
        # git's store holds no file of the tree, and another build folder
        # (anything CMake configured) is read when it is the one given.
        subfolders[:] = [d for d in subfolders
                         if d != ".git" and not os.path.exists(os.path.join(folder, d, "CMakeCache.txt"))]
        # A hidden folder (.cache, a tool's own) holds no source of ours; a
        # C or C++ file found in one is read all the same.
        hidden = any(part.startswith(".") for part in os.path.relpath(folder, root).split(os.sep) if part != ".")
        for name in files:
            kind = ending(name)
            if kind in SOURCES or kind == "" and not hidden:
                yield os.path.join(folder, name), "read"
            elif not hidden:
                yield os.path.join(folder, name), "skip" if kind in NOT_SOURCES else "unknown"


def build_sources(build):
    """The sources the build generates. Refused on purpose, each for its reason:
    the include roots (links back into the tree, which is read as itself), and
    what CMake keeps in CMakeFiles/ apart from the targets' own folders (the
    probes it compiles to learn the compiler)."""
    for folder, subfolders, files in os.walk(build):
        relative = os.path.relpath(folder, build)
        if relative == ".":
            subfolders[:] = [d for d in subfolders if d != "include"]
        if os.path.basename(folder) == "CMakeFiles":
            subfolders[:] = [d for d in subfolders if d.endswith(".dir")]
        for name in files:
            if ending(name) in SOURCES:
                yield os.path.join(folder, name)


def canonical(name):
    """A C++ wrapper of a C header by the C header's name."""
    return C_WRAPPERS.get(name, name)


def system_kind(name, wrapped):
    """The kind of a header from outside the tree, or None for one of no kind the test knows."""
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
    if name in SYSTEM_HEADERS or name.startswith(SYSTEM_FOLDERS_OF_HEADERS) or name in CXX_SYSTEM:
        return "system"
    if name in CXX_LANGUAGE:
        return "c++"
    return None


def directives(path):
    """(line number, the line, the directive, what follows it) for each include of the file."""
    with open(path, encoding="utf-8", errors="replace") as source:
        lines = source.read().split("\n")
    raw_string = False
    number = 0
    while number < len(lines):
        first = number
        line = lines[number]
        number += 1
        # A line that ends in a backslash goes on in the next one.
        while line.endswith("\\") and number < len(lines):
            line = line[:-1] + lines[number]
            number += 1
        # A raw string (a test's resource script) holds text, not includes.
        if raw_string:
            raw_string = ')"' not in line
            continue
        raw_string = bool(RAW_STRING_OPENED.search(line))
        match = DIRECTIVE.match(re.sub(r"/\*.*?\*/", " ", line))
        if match:
            yield first + 1, line.strip(), match.group(1), match.group(2)


def wrapped_by_os(root):
    wrapped = set()
    for path, what in tree_files(os.path.join(root, "os")):
        if what != "read":
            continue
        for _, _, directive, rest in directives(path):
            literal = LITERAL.match(rest)
            if directive == "include" and literal and literal.group(1):
                name = canonical(literal.group(1))
                if system_kind(name, set()) == "system" and name not in NOT_WRAPPED:
                    wrapped.add(name)
    return wrapped


class Links:
    """What the build declares each target links, and the include path a
    folder's targets have from it."""

    def __init__(self, root, build):
        self.root = root
        self.build = build
        with open(os.path.join(build, "declared_links.json"), encoding="utf-8") as file:
            declared = json.load(file)
        self.folders = declared["folders"]
        self.targets = declared["targets"]

    def built(self, folder):
        """Whether the build reads the folder (a build without the editions leaves
        some out): the folder's own CMakeLists.txt, or the nearest one above it, is read."""
        while not os.path.isfile(os.path.join(self.root, folder, "CMakeLists.txt")):
            if not folder:
                return False
            folder = os.path.dirname(folder)
        return folder == "" or folder in self.folders

    def _directories(self, target, key):
        found = []
        for item in self.targets[target][key]:
            expression = GENERATOR_EXPRESSION.match(item)
            if expression and expression.group(1) == "BUILD_INTERFACE":
                item = expression.group(2)
            elif expression and expression.group(1) == "TARGET_PROPERTY":
                other, _, property = expression.group(2).partition(",")
                if other in self.targets and property in ("INCLUDE_DIRECTORIES", "INTERFACE_INCLUDE_DIRECTORIES"):
                    found += self._directories(other, "include" if property == "INCLUDE_DIRECTORIES"
                                               else "interface_include")
                continue
            elif expression:
                continue
            found.append(item)
        return found

    def _linked(self, target, key):
        """The names a target links for its include path: a link for the
        linking alone ($<LINK_ONLY:...>), and objects linked in, put nothing on it."""
        for item in self.targets[target][key]:
            expression = GENERATOR_EXPRESSION.match(item)
            if expression and expression.group(1) == "LINK_ONLY":
                continue
            if expression or "$<" in item:
                if "TARGET_OBJECTS" in item:
                    continue
                yield item, "a generator expression"
            else:
                yield item, None

    def reach(self, targets):
        """(include path, libraries on it, faults) of a folder's targets: the path as
        [(directory, how it got there)], the libraries as [(kind, how)]."""
        path, libraries, faults = [], [], []
        seen = set()

        def add(target, own, chain):
            how = " links ".join(chain)
            for directory in self._directories(target, "include" if own else "interface_include"):
                if directory not in [d for d, _ in path]:
                    path.append((directory, how))
            for name, problem in self._linked(target, "link" if own else "interface_link"):
                if problem:
                    faults.append(f"{how} links {name!r}, {problem} the test can't read: {UNKNOWN_LINK}")
                elif name in self.targets:
                    if name not in seen:
                        seen.add(name)
                        add(name, False, chain + [name])
                else:
                    for pattern, kind in LINKED:
                        if pattern.match(name):
                            if kind:
                                libraries.append((kind, f"{how} links {name}"))
                            break
                    else:
                        faults.append(f"{how} links {name}: {UNKNOWN_LINK}")

        for target in targets:
            if target not in self.targets:
                faults.append(f"no target {target}: {UNKNOWN_TARGET}")
                continue
            add(target, True, [target])
        return path, libraries, faults


def tree_path(root, build, path):
    """path relative to the tree, a generated file's relative to the build folder."""
    real = os.path.realpath(path)
    if build and real.startswith(build + os.sep):
        return os.path.relpath(real, build)
    return os.path.relpath(real, root)


class Judge:
    def __init__(self, root, build, links, wrapped):
        self.root, self.build, self.links, self.wrapped = root, build, links, wrapped
        self.reaches = {}

    def reach_of(self, row):
        """A row's include path, the libraries its targets link, and its links' faults; None: the
        folder reaches anything, or is not built here, and its includes are looked up tree-wide."""
        folder, _, targets, _, _ = row
        if targets is None or not self.links.built(folder):
            return None
        if folder not in self.reaches:
            self.reaches[folder] = self.links.reach(targets)
        return self.reaches[folder]

    def tree_kind(self, candidate):
        row = row_of(tree_path(self.root, self.build, candidate))
        return (row[1], None) if row else (None, QUOTED_UNTABLED)

    def kind_of_include(self, including, bracket, name, row):
        """The include's kind, or the reason it can't be told."""
        reach = self.reach_of(row)
        # Qt's meta-object compiler writes NAME.moc for NAME.cpp into the build
        # folder, and the file includes it at its end: Qt code, by its kind.
        if bracket == '"' and name == os.path.splitext(os.path.basename(including))[0] + ".moc":
            return "qt", None
        own = [os.path.join(os.path.dirname(including), name)] if bracket == '"' else []
        if including.endswith(".rc") and name in SCRIPT_BUILTINS:
            own.append(os.path.join(self.root, SCRIPT_BUILTINS[name]))
        if reach is None:
            searched = own + [os.path.join(self.root, folder, name) for folder in QUOTED_SEARCH]
        else:
            searched = own + [os.path.join(directory, name) for directory, _ in reach[0]]
        for candidate in searched:
            if os.path.isfile(candidate):
                return self.tree_kind(candidate)
        # Not on the path its targets give: the tree's own header all the same
        # is one they do not link.
        for folder in QUOTED_SEARCH:
            candidate = os.path.join(self.root, folder, name)
            if os.path.isfile(candidate):
                return None, f"{tree_path(self.root, self.build, candidate)} is not on the include path of " \
                             f"{', '.join(row[2])}: {NOT_LINKED}"
        if bracket == '"':
            if any(os.path.isfile(os.path.join(folder, name)) for folder in SYSTEM_FOLDERS):
                return None, QUOTED_SYSTEM
            return None, QUOTED_UNKNOWN
        kind = system_kind(name, self.wrapped)
        return (kind, None) if kind else (None, UNKNOWN_HEADER)

    def unlinked_library(self, kind, row):
        """Why a library's header is not on the folder's path, or None: it is
        there only for what links the library."""
        reach = self.reach_of(row)
        if reach is None or kind not in set(LIBRARIES.values()) | {"qt"} or kind in {k for k, _ in reach[1]}:
            return None
        return f"{kind} is linked by no target of {row[0]}/ ({', '.join(row[2])}): {NOT_LINKED}"

    def check(self, path):
        """The faults of one file, each a line."""
        relative = tree_path(self.root, self.build, path)
        row = row_of(relative)
        found = list(directives(path))
        # A file with no ending is a header only if it includes something: a
        # licence or a script is not.
        if ending(path) == "" and not found:
            return []
        if row is None:
            return [f"{relative}:1: breaks the rule: {UNKNOWN_FOLDER}"]
        folder, kind, targets, allowed, rule = row
        faults = []
        for number, line, directive, rest in found:
            if directive != "include":
                faults.append(f"{relative}:{number}: {line}: breaks the rule: {NOT_PLAIN}")
                continue
            literal = LITERAL.match(rest)
            if not literal:
                faults.append(f"{relative}:{number}: {line}: breaks the rule: {NOT_LITERAL}")
                continue
            bracket = "<" if literal.group(1) else '"'
            target, reason = self.kind_of_include(path, bracket, literal.group(1) or literal.group(2), row)
            if reason:
                faults.append(f"{relative}:{number}: {line}: breaks the rule: {reason}")
            elif allowed is not None and target not in allowed:
                faults.append(f"{relative}:{number}: {line}: includes {target}, which breaks the rule: {rule}")
            elif unlinked := self.unlinked_library(target, row):
                faults.append(f"{relative}:{number}: {line}: breaks the rule: {unlinked}")
        return faults

    def check_links(self):
        """Each row's links: what they put on its include path may be only what the row allows."""
        faults = []
        for row in FOLDERS:
            reach = self.reach_of(row)
            if reach is None:
                continue
            folder, kind, targets, allowed, rule = row
            faults += [f"{folder}/: {fault}" for fault in reach[2]]
            for directory, via in reach[0]:
                for reached in self.rows_under(directory):
                    if reached[1] != kind and reached[1] not in allowed:
                        faults.append(f"{folder}/: {via}, whose include path holds {reached[0]} ({reached[1]}), "
                                      f"which breaks the rule: {rule}")
            for library, via in reach[1]:
                if library not in allowed:
                    faults.append(f"{folder}/: {via} ({library}), which breaks the rule: {rule}")
        return faults

    def rows_under(self, directory):
        """The rows of the tree's files an include directory holds: a folder of the tree is its
        row; an include root in the build holds links into the tree."""
        real = os.path.realpath(directory)
        if real == self.root or not real.startswith(self.root + os.sep):
            rows = []
            if os.path.isdir(directory):
                for folder, subfolders, files in os.walk(directory):
                    for name in subfolders + files:
                        linked = os.path.join(folder, name)
                        if os.path.islink(linked):
                            row = row_of(tree_path(self.root, self.build, linked))
                            if row and row not in rows:
                                rows.append(row)
            return rows
        row = row_of(os.path.relpath(real, self.root))
        return [row] if row else []


def main():
    if len(sys.argv) > 3 or any(argument.startswith("-") for argument in sys.argv[1:]):
        print(__doc__)
        return 2
    here = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
    root = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else here)
    build = os.path.realpath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "build"))
    if not os.path.isfile(os.path.join(build, "declared_links.json")):
        print(f"{build}: breaks the rule: {NO_LINKS}; configure it first (bash scripts/build.sh)")
        return 1
    judge = Judge(root, build, Links(root, build), wrapped_by_os(root))
    faults = judge.check_links()
    for path, what in sorted(tree_files(root)):
        if what == "unknown":
            faults.append(f"{os.path.relpath(path, root)}: breaks the rule: {UNKNOWN_FILE_KIND}")
        elif what == "read":
            faults += judge.check(path)
    for path in sorted(build_sources(build)):
        faults += judge.check(path)
    for row in FOLDERS:
        if row[2] is not None and not judge.links.built(row[0]):
            print(f"not built here, judged by its row alone: {row[0]}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} fault(s) break the rules; docs/architecture.md lists them")
        return 1
    print("every #include, and every link that gives one, keeps the rules of docs/architecture.md")
    return 0


if __name__ == "__main__":
    sys.exit(main())
