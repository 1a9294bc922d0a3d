#!/usr/bin/env bash
# Runs the desktop smoke scenarios under a virtual display, with a data folder of their own:
#   run_smoke.sh <moskel-shell-smoke> <scenario>...
# Scenarios run in order in the same data folder, so "store recall" checks that the page's local
# storage survives a restart.
set -euo pipefail
exe=$1
shift
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config
export XDG_RUNTIME_DIR=$home/run GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 GTK_USE_PORTAL=0
mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
for scenario in "$@"; do
  dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" "$exe" "$scenario"
done
