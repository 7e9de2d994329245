#!/usr/bin/env python3
"""An edition makes no system call, a layer makes its system calls through
os/, and the Qt glue the layers and the window share through Qt: every
function their compiled objects call is defined by what they stand on (an
edition's layer; a layer's os/, the shared Qt glue and Qt; the glue's Qt), by
themselves, or is one of the pieces of the C++ runtime and of the standard
libraries that compute without reaching the system (PURE), and for a layer or
the glue, one of the C library's that work in the process's own memory
(LAYER_PURE). Nothing else
is allowed, whichever header brought it in (libstdc++'s <string> declares
std::getenv, and <memory> brings the atomic waits' futex call).

    calls.py NM PARTS_JSON

PARTS_JSON (written by tests/CMakeLists.txt) gives, for each part, whether it
is an edition or a layer, the objects compiled from it and the files that
define what it stands on: each call of an object that neither defines is
judged."""

import json
import os
import re
import subprocess
import sys

# What an edition may call beside its layer: the C++ runtime (allocation,
# exceptions, run-time types, static objects' set-up, the stack protector),
# the memory and string functions of the C library that compute only (and
# their checked forms, which the hardened build calls), and the parts of
# libstdc++ that compute (its containers' balancing, its exceptions, strings),
# and what the sanitizer builds insert into every object.
PURE = [re.compile(pattern) for pattern in (
    r"^operator (new|delete)(\[\])?\(",
    r"^free$",
    r"^__cxa_(allocate_exception|free_exception|throw|rethrow|begin_catch|end_catch|atexit|guard_acquire|"
    r"guard_release|guard_abort|pure_virtual|deleted_virtual|bad_cast|bad_typeid|call_unexpected|call_terminate|"
    r"throw_bad_array_new_length)$",
    r"^(__gxx_personality_v0|_Unwind_Resume|__dynamic_cast|__stack_chk_fail|__dso_handle|_GLOBAL_OFFSET_TABLE_)$",
    r"^(vtable|typeinfo|typeinfo name) for (__cxxabiv1::|std::)",
    r"^(__)?(memcpy|memmove|memset|memcmp|memchr|strlen|strnlen|strcmp|strncmp|strchr|strrchr|strstr)(_chk)?$",
    r"^std::(__throw_[a-z_]+|_Rb_tree_[a-z_]+|_Hash_bytes|__detail::_Prime_rehash_policy::|_List_node_base::)",
    r"^std::((__cxx11::)?basic_string<|(exception|bad_alloc|bad_cast|bad_array_new_length|logic_error|"
    r"runtime_error|length_error|out_of_range|invalid_argument|bad_function_call|bad_variant_access)::)",
    r"^std::(terminate\(\)|current_exception\(\)|rethrow_exception\(|__exception_ptr::exception_ptr::)",
    r"^__(asan|ubsan|sanitizer|lsan)_",
)]
# What a layer may call of the C library beside: what works in the process's
# own memory (the environment it was given, characters, numbers, formatting
# into a buffer, the thread's errno, the program's name), a path's parts
# computed (no call of std::filesystem that looks at the disk), the system's
# error texts. And one system call, made at once where a layer's program
# can't start its window system and ends (os/ has no call for the end of a
# program).
LAYER_PURE = [re.compile(pattern) for pattern in (
    r"^(getenv|isalnum|isalpha|isdigit|isspace|tolower|toupper|strcasecmp|"
    r"strncasecmp|strncpy|strpbrk|strspn|strcspn|lround|__vsnprintf_chk|vsnprintf|__snprintf_chk|snprintf|"
    r"__errno_location|__tls_get_addr|program_invocation_name|program_invocation_short_name)$",
    # glibc 2.38 and later name the C23 forms of the number readers so.
    r"^(__isoc23_)?(strtol|strtoul|strtoll|strtoull)$",
    r"^std::filesystem::(__cxx11::)?path::",
    r"^std::_V2::(system|generic)_category\(\)$",
    r"^_Exit$",
)]
# What an object reaches by name beside, each for its reason: the form
# edition's resource list, compiled by its layer's step (vcl_add_resources)
# with Qt's resource compiler, registers its data with Qt as the program
# starts; the dialog layer reads the program's resources, which the dialog
# edition's compiled resource script defines (Quorlan_rc.cpp).
GLUE = {
    "libmfc.a": {"mfc::detail::resourceSection"},
    "Pellory_resources.cpp.o": {"qRegisterResourceData(int, unsigned char const*, unsigned char const*, "
                                "unsigned char const*)",
                                "qUnregisterResourceData(int, unsigned char const*, unsigned char const*, "
                                "unsigned char const*)",
                                "qt_resourceFeatureZstd"},
}
RULES = {
    "edition": "an edition calls its layer, itself and the pure pieces the test allows (PURE) alone: "
               "it makes no system call",
    "layer": "a layer calls os/, Qt, the shared Qt glue, itself and the pure pieces the test allows (PURE, "
             "LAYER_PURE) alone: it reaches the system through os/",
    "qt-glue": "the Qt glue the layers and the window share calls Qt, itself and the pure pieces the test allows "
               "(PURE, LAYER_PURE) alone: it reaches the system through Qt",
}


def symbols(nm, path, which):
    """The demangled names of the symbols a file defines, or leaves undefined."""
    flag = "--defined-only" if which == "defined" else "--undefined-only"
    # A shared library (Qt's) is read by the symbols it exports.
    shared = [] if not re.search(r"\.so(\.|$)", path) else ["-D"]
    run = subprocess.run([nm, "-C", flag] + shared + [path], capture_output=True, text=True, check=True)
    found = set()
    for line in run.stdout.splitlines():
        # "0000000000000000 T name" or "                 U name"; an archive names its members;
        # a shared library's names carry their version ("@@Qt_6"), which is no part of the name.
        match = re.match(r"^\s*(?:[0-9a-f]+\s+)?[A-Za-z]\s+(.+?)(?:@@?[A-Za-z0-9_.]+)?$", line)
        if match:
            found.add(match.group(1))
    return found


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    nm, listing = sys.argv[1], sys.argv[2]
    with open(listing, encoding="utf-8") as file:
        parts = json.load(file)
    faults = []
    for name, part in sorted(parts.items()):
        kind = part["kind"]
        objects = [path for path in part["objects"] if path]
        if not objects:
            faults.append(f"{name}: no object to judge")
        defined = set()
        for path in objects + [path for path in part["defined"] if path]:
            defined |= symbols(nm, path, "defined")
        allowed = PURE + (LAYER_PURE if kind in ("layer", "qt-glue") else [])
        for path in objects:
            glue = GLUE.get(os.path.basename(path), set())
            for called in sorted(symbols(nm, path, "undefined") - defined - glue):
                if not any(pattern.search(called) for pattern in allowed):
                    faults.append(f"{name}: {os.path.basename(path)} calls {called}, which breaks the rule: "
                                  f"{RULES[kind]}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} call(s) break the rules; docs/architecture.md says what an edition and a layer may call")
        return 1
    print("the editions call their layers, the layers os/, the shared Qt glue and Qt, the glue Qt, "
          "and each itself and the pure pieces alone")
    return 0


if __name__ == "__main__":
    sys.exit(main())
