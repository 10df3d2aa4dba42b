#!/usr/bin/env bash
# How long the window takes to answer a version query while the page sends hostile arguments
# (10 MB texts, over-deep nesting) to commands answered at once and to task commands; prints the
# median wait of each against the same query on an idle bridge.
# Usage: bench/hostile_args_latency.sh [rounds] (default 20). Needs a build (scripts/build.sh).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export VN_APP="${VN_APP:-${VN_BUILD_DIR:-$here/build}/src/varnok-phone}"
[ -x "$VN_APP" ] || { echo "no application at $VN_APP: build it first" >&2; exit 1; }
exec bash "$here/tests/e2e/shell/gui_session.sh" python3 "$here/bench/hostile_args_latency.py" "${1:-20}"
