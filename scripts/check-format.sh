#!/usr/bin/env bash
# check-format.sh: fails, naming the files, when a C++ source of the project is
# not laid out as .clang-format says. `clang-format-19 -i FILE` puts a file right.
# The version is pinned: another clang-format lays out a few constructs
# differently, so whichever one is first on the PATH is not asked.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files -- '*.cpp' '*.h' 2>/dev/null ||
  find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
clang-format-19 --dry-run --Werror "${sources[@]}"
