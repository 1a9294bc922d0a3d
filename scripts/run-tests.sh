#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the C++ tests, the desktop smoke tests
# and the offline start of the program under Xvfb, and the browser tests in Chromium, all through
# CTest; then the C++ unit tests once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
bash scripts/build-sanitized.sh
# Every test counts on its first run: the tests wait on conditions, not on time, so a failure is a
# fault to find, not a slow machine.
failed=0
(cd build && ctest --output-on-failure -j "$(nproc)" --timeout 900) || failed=1
# Sanitizer findings end the process that made them, so a finding fails its test.
(cd build-asan && UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$(nproc)" --timeout 900 -L '^unit$') || failed=1
exit "$failed"
