#!/usr/bin/env bash
# Puts every Debian and npm package the project needs onto a Debian 12 machine.
# Safe to run again: it installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  nlohmann-json3-dev libasio-dev libssl-dev libbrotli-dev zlib1g-dev libicu-dev
  libcurl4-openssl-dev libcpp-httplib-dev libpng-dev libqrencode-dev libzxing-dev
  libavahi-client-dev avahi-daemon iproute2
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  xvfb xauth dbus dbus-x11 xdotool x11-utils openbox iproute2 fonts-noto-cjk fonts-noto-color-emoji
  chromium
  dpkg-dev lintian appstream desktop-file-utils
)

SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Node.js 20 with its own npm: take the machine's when it has one, else Debian's.
if ! command -v npm >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive ${SUDO:-} apt-get install -y -q --no-install-recommends nodejs npm
fi

if [ -f package.json ]; then
  if [ ! -d node_modules ] || [ package.json -nt node_modules/.package-lock.json ] ||
     { [ -f package-lock.json ] && [ package-lock.json -nt node_modules/.package-lock.json ]; }; then
    # Blockly's package asks for Node 22 and npm says so with an EBADENGINE warning; the page runs
    # it in the webview, not in Node, and the tests' own use of Node 20 is fine: the warning is
    # expected.
    echo "install-deps: an npm EBADENGINE warning for blockly (it names Node 22) is expected and harmless here"
    npm ci --omit=peer --no-audit --no-fund || npm install --omit=peer --no-audit --no-fund
  fi
fi
