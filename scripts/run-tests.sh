#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the C++ tests, the desktop smoke tests
# and the offline start of the program under Xvfb, and the browser tests in Chromium, all through
# CTest; then the C++ unit tests once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer. Prints how long each phase took, so that a change that slows one shows.
set -euo pipefail
cd "$(dirname "$0")/.."

timings=()
# Runs one phase; its time is kept whether it passed or not.
phase() {
  local name=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  timings+=("$(printf '%-16s %5d s%s' "$name" $((SECONDS - start)) "$([ "$status" -eq 0 ] || echo '  (failed)')")")
  return "$status"
}
report() {
  printf '\nPhase times:\n'
  printf '  %s\n' "${timings[@]}"
}
trap report EXIT

phase install bash scripts/install-deps.sh
phase build bash scripts/build.sh
phase build-sanitized bash scripts/build-sanitized.sh
# Every test counts on its first run: the tests wait on conditions, not on time, so a failure is a
# fault to find, not a slow machine.
failed=0
# The browser and desktop tests spend most of their time waiting for the page to answer, so a
# small machine runs more of them at once than it has cores.
slots=$(nproc)
[ "$slots" -ge 6 ] || slots=6
phase tests bash -c "cd build && ctest --output-on-failure -j $slots --timeout 900" || failed=1
# Sanitizer findings end the process that made them, so a finding fails its test.
phase tests-sanitized bash -c 'cd build-asan && UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$(nproc)" --timeout 900 -L "^unit$"' || failed=1
exit "$failed"
