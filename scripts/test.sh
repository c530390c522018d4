#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test, then the
# core tests again under AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

# The sanitizer pass covers the modules that read files and untrusted data.
asan_suites=(tests_core tests_math)
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs" --target "${asan_suites[@]}"
ctest --preset asan -j "$jobs" -L "^($(IFS='|'; echo "${asan_suites[*]}"))\$"
