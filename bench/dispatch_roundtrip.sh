#!/usr/bin/env bash
# Round trip of page commands through the real bridge: page -> native -> page, for a command
# answered at once and for one run as a task; prints median and p99 over N calls each.
# Usage: bench/dispatch_roundtrip.sh [calls] (default 2000). Needs a build (scripts/build.sh).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export VN_APP="${VN_APP:-${VN_BUILD_DIR:-$here/build}/src/varnok-phone}"
[ -x "$VN_APP" ] || { echo "no application at $VN_APP: build it first" >&2; exit 1; }
exec bash "$here/tests/e2e/shell/gui_session.sh" python3 "$here/bench/dispatch_roundtrip.py" "${1:-2000}"
