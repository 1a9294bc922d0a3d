#!/usr/bin/env bash
# Runs bench/app_memory.mjs with a session bus of its own, in a network namespace that holds only a
# loopback; it starts a virtual display for each page itself. Build first: it needs the program and
# build/moskel-bench-anchor.
#   bash bench/app_memory.sh [build/moskel-vav] [minutes] [minutes between samples]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${MOSKEL_IN_NETNS:-}" ]; then
  flags=-n
  [ "$(id -u)" -eq 0 ] || flags=-rn
  exec unshare "$flags" env MOSKEL_IN_NETNS=1 bash "$0" "$@"
fi
ip link set lo up
export NO_AT_BRIDGE=1
exec dbus-run-session -- node bench/app_memory.mjs "${1:-build/moskel-vav}" "${@:2}"
