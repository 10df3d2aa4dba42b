#!/usr/bin/env bash
# Start-up cost of the real application against a bare WebKitGTK window with the same rendering
# policy (the anchor, run before each run of the application): the median time from process start
# to the page's DOMContentLoaded, the ratio to the anchor, and the memory (PSS) after load.
# Usage: bench/startup.sh [runs] (default 7). Needs a build (scripts/build.sh) and the test packages.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VN_BUILD_DIR:-$here/build}"
export VN_APP="${VN_APP:-$build/src/varnok-phone}" VN_BARE_WEBVIEW="${VN_BARE_WEBVIEW:-$build/bench/bare_webview_bench}"
[ -x "$VN_APP" ] || { echo "no application at $VN_APP: build it first" >&2; exit 1; }
[ -x "$VN_BARE_WEBVIEW" ] || { echo "no anchor at $VN_BARE_WEBVIEW: build the target bare_webview_bench" >&2; exit 1; }
exec bash "$here/tests/e2e/shell/gui_session.sh" python3 "$here/bench/startup.py" "${1:-7}"
