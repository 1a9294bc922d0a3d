#!/usr/bin/env bash
# Validates the AppStream metadata offline, alone and as installed beside the launcher and icons it
# names. Any issue fails, hints included (a missing content rating is only a hint to appstreamcli),
# but one: the component id is the application's identity, "org.kasteb.moskel-vav", and its
# hyphen stays.
#   check_appstream.sh <appstreamcli> <build folder>
set -euo pipefail
appstreamcli=$1
build=$(realpath "$2")
prefix=$(mktemp -d "${TMPDIR:-/tmp}/moskel-appstream-XXXXXX")
trap 'rm -rf -- "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

failed=0
# appstreamcli <subcommand> <file or tree>
check() {
  local report issues
  report=$("$appstreamcli" "$1" --no-net --explain "$2") || failed=1
  echo "$report"
  issues=$(grep -E '^ *[EWIP]: ' <<<"$report" | grep -v ': cid-contains-hyphen org\.kasteb\.moskel-vav$' || true)
  if [ -n "$issues" ]; then
    printf 'FAIL: appstreamcli %s reported:\n%s\n' "$1" "$issues" >&2
    failed=1
  fi
}
check validate "$prefix/share/metainfo/org.kasteb.moskel-vav.metainfo.xml"
check validate-tree "$prefix"
exit "$failed"
