#!/usr/bin/env bash
# Configures (once) and builds the C++ unit tests, with the programs they drive, into build-asan/
# with AddressSanitizer and UndefinedBehaviorSanitizer. Warnings stay warnings here: the
# instrumentation makes GCC warn about the standard library's own headers, and build/ holds the
# code to warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build-asan/build.ninja ]; then
  cmake -S . -B build-asan -G Ninja -DMOSKEL_SANITIZE=ON
fi
cmake --build build-asan -j "$(nproc)" --target moskel-unit-tests
