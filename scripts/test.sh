#!/usr/bin/env bash
# Installs what is missing, builds (the Linux application and its tests, the Windows builds of
# scripts/build_windows.sh, whose tests run under Wine, and the sanitized builds), and runs every
# test tier (unit, integration, ui, e2e, and the Windows tests) under one ctest run, whose closing
# line counts them all. Extra arguments go to ctest (e.g. -L unit).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/deps.sh"
bash "$here/scripts/build.sh"
bash "$here/scripts/build_windows.sh"
build="${VN_BUILD_DIR:-$here/build}"
# The sanitized builds that the engine suite and the sanitized e2e cases run are made before the
# tests start, so that no test, timed by its peers, runs beside a build that takes every core.
bash "$here/scripts/sanitized_engine_tests.sh" "$build/sanitized" --build-only
bash "$here/scripts/sanitized_build.sh" "$build/sanitized" varnok-phone
cd "$build"
ctest --output-on-failure --timeout 600 -j 2 "$@"
