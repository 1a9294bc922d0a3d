#!/usr/bin/env bash
# Installs the build into a prefix of its own and checks what went there: the program, its launcher,
# icons, metadata and documents only, none of them pointing back into the build or source folder.
# Then starts the program that the installed launcher names, offline under a virtual display as the
# desktop tests do, with the build folder and the page's sources hidden from it.
#   run_installed.sh <build folder> <node>
set -euo pipefail
build=$(realpath "$1")
node=$2
here=$(realpath "$(dirname "$0")")
source_dir=$(realpath "$here/../..")

if [ -n "${MOSKEL_HIDDEN_BUILD:-}" ]; then
  # In a mount namespace of our own: what is mounted here is seen by this process tree alone.
  prefix=$3
  for dir in "$build" "$source_dir/res" "$source_dir/node_modules/blockly"; do
    mount -t tmpfs -o ro,size=4k hidden "$dir"
  done
  launcher=$prefix/share/applications/org.kasteb.moskel-vav.desktop
  command=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$launcher")
  program=$(PATH="$prefix/bin" command -v "$command") ||
    { echo "the launcher runs '$command', which is not in $prefix/bin" >&2; exit 1; }
  exec bash "$source_dir/tests/desktop/run_desktop.sh" "$program" "$node" "$source_dir/tests/desktop/offline-start.test.js"
fi

prefix=$(mktemp -d "${TMPDIR:-/tmp}/moskel-install-XXXXXX")
trap 'rm -rf -- "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
[ -x "$prefix/bin/moskel-vav" ] || fail "bin/moskel-vav was not installed"
while IFS= read -r -d '' file; do
  relative=${file#"$prefix"/}
  case $relative in
    bin/moskel-vav | share/applications/org.kasteb.moskel-vav.desktop | \
    share/metainfo/org.kasteb.moskel-vav.metainfo.xml | \
    share/icons/hicolor/[0-9]*x[0-9]*/apps/org.kasteb.moskel-vav.png | \
    share/doc/moskel-vav/copyright | share/doc/moskel-vav/changelog.gz | share/man/man1/moskel-vav.1.gz) ;;
    *) fail "installed a file that is not the program's: $relative" ;;
  esac
done < <(find "$prefix" -type f -print0 -o -type l -print0)

# The program's debug information names the folders it was compiled in, which is what it is for;
# everything the program loads must not.
if [ -x "$prefix/bin/moskel-vav" ]; then
  if readelf -d "$prefix/bin/moskel-vav" | grep -E 'RPATH|RUNPATH'; then
    fail "the installed program keeps a library search path"
  fi
  objcopy --strip-debug "$prefix/bin/moskel-vav" "$prefix/loaded-part"
fi
for path in "$build" "$source_dir"; do
  if found=$(grep -rlF --exclude=moskel-vav -- "$path" "$prefix"); then
    fail "these installed files name $path: ${found//$prefix\//}"
  fi
done
rm -f "$prefix/loaded-part"
[ "$failures" -eq 0 ] || exit 1

flags=-m
[ "$(id -u)" -eq 0 ] || flags=-rm
unshare "$flags" env MOSKEL_HIDDEN_BUILD=1 bash "$0" "$build" "$node" "$prefix"
