#!/usr/bin/env bash
# Configures (once) and builds into build/: the targets named as arguments and what they need, or
# everything when none is named.
set -euo pipefail
cd "$(dirname "$0")/.."
werror=OFF
[ -n "${CI:-}" ] && werror=ON
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DMOSKEL_WERROR=$werror
fi
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
cmake --build build -j "$(nproc)" "${targets[@]}"
