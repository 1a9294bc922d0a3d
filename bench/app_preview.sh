#!/usr/bin/env bash
# Runs bench/app_preview.mjs under a virtual display with a session bus of its own, in a network
# namespace that holds only a loopback. Build first (scripts/build.sh): it needs the program and
# build/moskel-bench-anchor.
#   bash bench/app_preview.sh [build/moskel-vav] [rounds] [changes per round]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/loopback-namespace.sh "$@"
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" node bench/app_preview.mjs "${1:-build/moskel-vav}" "${@:2}"
