#!/usr/bin/env bash
# Cross-compiles the Windows configuration (the platform layers and the plain-C++ libraries, with
# their Windows tests) for i686, the shipping target, into <build>-win32, and for x86_64, whose
# tests run under Wine, into <build>-win64.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VN_BUILD_DIR:-$here/build}"
for target in i686:win32 x86_64:win64; do
  arch="${target%%:*}"
  dir="$build-${target##*:}"
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" -DVN_WINDOWS_ARCH="$arch" >/dev/null
  fi
  cmake --build "$dir" -j "$(nproc)"
done
