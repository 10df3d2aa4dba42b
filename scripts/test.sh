#!/usr/bin/env bash
# Installs what is missing, builds (the Linux application and its tests, then the Windows builds
# of scripts/build_windows.sh, whose tests run under Wine), and runs every test tier (unit,
# integration, ui, e2e, and the Windows tests) under one ctest run, whose closing line counts them
# all. Extra arguments go to ctest (e.g. -L unit).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/deps.sh"
bash "$here/scripts/build.sh"
bash "$here/scripts/build_windows.sh"
cd "${VN_BUILD_DIR:-$here/build}"
ctest --output-on-failure --timeout 600 -j 2 "$@"
