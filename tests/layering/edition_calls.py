#!/usr/bin/env python3
"""An edition makes no system call: every function its compiled objects call
is its layer's, its own, or one of the pieces of the C++ runtime and of the
standard libraries that compute without reaching the system (PURE). Nothing
else is allowed, whichever header brought it in (libstdc++'s <string>
declares std::getenv, and <memory> brings the atomic waits' futex call).

    edition_calls.py NM EDITIONS_JSON

EDITIONS_JSON (written by tests/CMakeLists.txt) gives, for each edition, the
objects compiled from it and the files of its layer (its library and program
entry): each call of an object that neither defines is judged."""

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
    r"^__cxa_(allocate_exception|free_exception|throw|rethrow|begin_catch|end_catch|atexit|guard_acquire|"
    r"guard_release|guard_abort|pure_virtual|deleted_virtual|bad_cast|bad_typeid|call_unexpected|"
    r"throw_bad_array_new_length)$",
    r"^(__gxx_personality_v0|_Unwind_Resume|__dynamic_cast|__stack_chk_fail|__dso_handle|_GLOBAL_OFFSET_TABLE_)$",
    r"^(vtable|typeinfo|typeinfo name) for (__cxxabiv1::|std::)",
    r"^(__)?(memcpy|memmove|memset|memcmp|memchr|strlen|strnlen|strcmp|strncmp|strchr|strrchr|strstr)(_chk)?$",
    r"^std::(__throw_[a-z_]+|_Rb_tree_[a-z_]+|_Hash_bytes|__detail::_Prime_rehash_policy::|_List_node_base::)",
    r"^std::((__cxx11::)?basic_string<|(exception|bad_alloc|bad_cast|bad_array_new_length|logic_error|"
    r"runtime_error|length_error|out_of_range|invalid_argument|bad_function_call|bad_variant_access)::)",
    r"^__(asan|ubsan|sanitizer|lsan)_",
)]
# Generated objects that call one framework piece of their own: the form
# edition's resource list, compiled by its layer's step (vcl_add_resources)
# with Qt's resource compiler, registers its data with Qt as the program starts.
GLUE = {
    "Pellory_resources.cpp.o": {"qRegisterResourceData(int, unsigned char const*, unsigned char const*, "
                                "unsigned char const*)",
                                "qUnregisterResourceData(int, unsigned char const*, unsigned char const*, "
                                "unsigned char const*)",
                                "qt_resourceFeatureZstd"},
}
RULE = ("an edition calls its layer, itself and the pure pieces the test allows (PURE) alone: "
        "it makes no system call")


def symbols(nm, path, which):
    """The demangled names of the symbols a file defines, or leaves undefined."""
    flag = "--defined-only" if which == "defined" else "--undefined-only"
    run = subprocess.run([nm, "-C", flag, path], capture_output=True, text=True, check=True)
    found = set()
    for line in run.stdout.splitlines():
        # "0000000000000000 T name" or "                 U name"; an archive names its members.
        match = re.match(r"^\s*(?:[0-9a-f]+\s+)?[A-Za-z]\s+(.+)$", line)
        if match:
            found.add(match.group(1))
    return found


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    nm, listing = sys.argv[1], sys.argv[2]
    with open(listing, encoding="utf-8") as file:
        editions = json.load(file)
    faults = []
    for edition, parts in sorted(editions.items()):
        objects = [path for path in parts["objects"] if path]
        if not objects:
            faults.append(f"{edition}: no object to judge")
        defined = set()
        for path in objects + [path for path in parts["layer"] if path]:
            defined |= symbols(nm, path, "defined")
        for path in objects:
            glue = GLUE.get(os.path.basename(path), set())
            for name in sorted(symbols(nm, path, "undefined") - defined - glue):
                if not any(pattern.search(name) for pattern in PURE):
                    faults.append(f"{edition}: {os.path.basename(path)} calls {name}, which breaks the rule: {RULE}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} call(s) break the rule; docs/architecture.md says what an edition may call")
        return 1
    print("the editions call their layers, themselves and the pure pieces of the standard libraries alone")
    return 0


if __name__ == "__main__":
    sys.exit(main())
