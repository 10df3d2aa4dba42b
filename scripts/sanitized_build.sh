#!/usr/bin/env bash
# Builds the given targets with AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer on
# the project's own code (the libraries it uses as they are), in a build folder of its own that
# the sanitized runs share.
# Usage: scripts/sanitized_build.sh BUILD_DIR TARGET...
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:?usage: sanitized_build.sh BUILD_DIR TARGET...}"
shift
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVN_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target "$@"
