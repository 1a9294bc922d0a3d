#!/usr/bin/env bash
# Runs the desktop program's tests under a virtual display, inside a network namespace of their
# own that holds only a loopback: nothing outside this machine can be reached.
#   run_desktop.sh <moskel-vav> <node> [--test-name-pattern=REGEX] <test file>...
set -euo pipefail
if [ -z "${MOSKEL_IN_NETNS:-}" ]; then
  flags=-n
  [ "$(id -u)" -eq 0 ] || flags=-rn
  exec unshare "$flags" env MOSKEL_IN_NETNS=1 bash "$0" "$@"
fi
ip link set lo up
export MOSKEL_APP=$1
node=$2
shift 2
export NO_AT_BRIDGE=1
# A test that skips itself fails the run, as in the browser tests. The display server keeps running
# when its last client leaves (-noreset): one that resets then refuses the next program's
# connection for a moment, and that program ends with "cannot open display".
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$node" "$(dirname "$0")/../strict-runner.js" "$@"
