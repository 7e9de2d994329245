#!/usr/bin/env bash
# test.sh: installs what is missing, builds, and runs every test; then builds
# again with AddressSanitizer and UndefinedBehaviorSanitizer and runs the same
# tests there, less the multi-gigabyte ones and the package test. Unformatted
# C++ fails it before anything is built.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/check-format.sh

bash scripts/build.sh build
ctest --test-dir build --output-on-failure --timeout 900

bash scripts/build.sh build-sanitize -DFILEHAND_SANITIZE=ON
export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build-sanitize --output-on-failure --timeout 900 -LE 'big|bigmem' -E '^packaging_'
