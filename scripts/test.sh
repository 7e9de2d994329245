#!/usr/bin/env bash
# test.sh: installs what is missing, builds, and runs every test; then builds
# again with AddressSanitizer and UndefinedBehaviorSanitizer and runs the same
# tests there (that build registers neither the multi-gigabyte cases nor the
# package test, and gives each test its sanitizer options itself). Unformatted
# C++ fails it before anything is built.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/check-format.sh

bash scripts/build.sh build
ctest --test-dir build --output-on-failure --timeout 900

bash scripts/build.sh build-sanitize -DFILEHAND_SANITIZE=ON
ctest --test-dir build-sanitize --output-on-failure --timeout 900
