#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test tier (unit, integration, ui, e2e) under
# ctest, whose closing line counts them all. Before them, the Windows builds are made and their
# tests run under Wine (scripts/build_windows.sh). Extra arguments go to both ctest runs (e.g.
# -L unit).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VN_BUILD_DIR:-$here/build}"
bash "$here/scripts/deps.sh"
bash "$here/scripts/build.sh"
bash "$here/scripts/build_windows.sh"
status=0
(cd "$build-win64" && ctest --output-on-failure --timeout 600 -j 2 "$@") || status=$?
(cd "$build" && ctest --output-on-failure --timeout 600 -j 2 "$@") || status=$?
exit "$status"
