#!/usr/bin/env bash
# Round trip of page commands through the real bridge, page -> native -> page, with the application
# signed in as 1001 and idle on the keypad, against a bare WebKitGTK window whose message handler
# answers at once (the anchor, timed in turns with the application in the same run): median and
# p99 for the bridge alone, commands answered at once and one run as a task, and the ratios.
# Usage: bench/dispatch_roundtrip.sh [calls] (default 2000). Needs a build (scripts/build.sh).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VN_BUILD_DIR:-$here/build}"
export VN_APP="${VN_APP:-$build/src/varnok-phone}" VN_BARE_WEBVIEW="${VN_BARE_WEBVIEW:-$build/bench/bare_webview_bench}"
[ -x "$VN_APP" ] || { echo "no application at $VN_APP: build it first" >&2; exit 1; }
[ -x "$VN_BARE_WEBVIEW" ] || { echo "no anchor at $VN_BARE_WEBVIEW: build the target bare_webview_bench" >&2; exit 1; }
exec bash "$here/bench/engine_services.sh" bash "$here/tests/e2e/shell/gui_session.sh" \
  bash "$here/tests/e2e/calls/calls_session.sh" python3 "$here/bench/dispatch_roundtrip.py" "${1:-2000}"
