# Sourced by the desktop benches once they are at the repository's root, with their own arguments:
# runs the calling script again inside a network namespace that holds only a loopback (as root, or
# as a user mapped to root in a namespace of its own), with the accessibility bus kept out.
if [ -z "${MOSKEL_IN_NETNS:-}" ]; then
  flags=-n
  [ "$(id -u)" -eq 0 ] || flags=-rn
  exec unshare "$flags" env MOSKEL_IN_NETNS=1 bash "$0" "$@"
fi
ip link set lo up
export NO_AT_BRIDGE=1
