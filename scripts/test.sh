#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test tier (unit, integration, ui, e2e) under
# ctest, whose closing line counts them all. Extra arguments go to ctest (e.g. -L unit).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/deps.sh"
bash "$here/scripts/build.sh"
cd "${VN_BUILD_DIR:-$here/build}"
ctest --output-on-failure --timeout 600 -j 2 "$@"
