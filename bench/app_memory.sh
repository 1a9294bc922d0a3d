#!/usr/bin/env bash
# Runs bench/app_memory.mjs with a session bus of its own, in a network namespace that holds only a
# loopback; it starts a virtual display for each page itself. Build first: it needs the program and
# build/moskel-bench-anchor.
#   bash bench/app_memory.sh [build/moskel-vav] [minutes] [minutes between samples]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/loopback-namespace.sh "$@"
exec dbus-run-session -- node bench/app_memory.mjs "${1:-build/moskel-vav}" "${@:2}"
