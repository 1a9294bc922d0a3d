#!/usr/bin/env bash
# Installs what is missing, builds the program and only what it needs (no tests, no benchmarks),
# and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh moskel-vav
exec build/moskel-vav
