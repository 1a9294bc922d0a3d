#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the C++ tests, the desktop smoke tests
# under Xvfb and the browser tests in Chromium, all through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
cd build
# Browser and window tests share the machine with whatever else runs on it; a test that fails is
# run once more before it counts, so a real fault still fails twice and is reported.
ctest --output-on-failure -j "$(nproc)" --timeout 900 --repeat until-pass:2
