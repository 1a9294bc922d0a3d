#!/usr/bin/env bash
# Makes the Debian package of the build into a folder of its own and has lintian judge it: an error
# or a warning fails; the hints it gives ("info") are printed for the reader.
#   check_package.sh <build folder> <lintian>
set -euo pipefail
build=$(realpath "$1")
lintian=$2
out=$(mktemp -d "${TMPDIR:-/tmp}/moskel-package-XXXXXX")
trap 'rm -rf -- "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
package=$(find "$out" -maxdepth 1 -name 'moskel-vav_*.deb')
[ -n "$package" ] || { echo "cpack made no package" >&2; exit 1; }
dpkg-deb --info "$package"
dpkg-deb --contents "$package"
"$lintian" --fail-on error,warning --display-info --tag-display-limit 0 "$package"
