#!/usr/bin/env bash
# Installs what is missing and builds the Debian package into build-deb/: the program alone (no
# tests, no benchmarks), compiled with Debian's hardening flags, installed under /usr, with the
# shared-library dependencies that dpkg-shlibdeps finds in it. Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if [ ! -f build-deb/build.ninja ]; then
  # CMake reads no CPPFLAGS: the preprocessor's part (_FORTIFY_SOURCE) goes with the compilers'.
  eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
  export CFLAGS="$CPPFLAGS $CFLAGS" CXXFLAGS="$CPPFLAGS $CXXFLAGS"
  # Build type None: the optimisation and debug levels are the ones dpkg-buildflags gives.
  cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
fi
cmake --build build-deb -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
(cd build-deb && cpack -G DEB >/dev/null)
ls "$PWD"/build-deb/moskel-vav_*.deb
