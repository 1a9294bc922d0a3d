#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the C++ tests, the desktop smoke tests
# and the offline start of the program under Xvfb, and the browser tests in Chromium, all through
# CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
cd build
# Every test counts on its first run: the tests wait on conditions, not on time, so a failure is a
# fault to find, not a slow machine.
ctest --output-on-failure -j "$(nproc)" --timeout 900
