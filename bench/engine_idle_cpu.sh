#!/usr/bin/env bash
# Idle CPU of the real application signed in as 1001 against the loopback SIP services, against a
# bare liblinphone program that only registers and iterates every 20 ms (the anchor, run in the
# same session before and after): user + system time of the application and the processes it
# started over N seconds (shown, then minimised), as a share of one core, and the ratio to the
# anchor. A second anchor, a bare WebKitGTK window with a static page and then with its dot
# stepped at the page's rate, prices the frames. Fails when the registration does not stay "ok"
# for the whole window.
# Usage: bench/engine_idle_cpu.sh [seconds] (default 60). Needs a build (scripts/build.sh).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VN_BUILD_DIR:-$here/build}"
export VN_APP="${VN_APP:-$build/src/varnok-phone}" VN_BARE_ENGINE="${VN_BARE_ENGINE:-$build/bench/bare_engine_bench}"
export VN_BARE_WEBVIEW="${VN_BARE_WEBVIEW:-$build/bench/bare_webview_bench}"
[ -x "$VN_APP" ] || { echo "no application at $VN_APP: build it first" >&2; exit 1; }
[ -x "$VN_BARE_ENGINE" ] || { echo "no anchor at $VN_BARE_ENGINE: build the target bare_engine_bench" >&2; exit 1; }
[ -x "$VN_BARE_WEBVIEW" ] || { echo "no anchor at $VN_BARE_WEBVIEW: build the target bare_webview_bench" >&2; exit 1; }
exec bash "$here/bench/engine_services.sh" bash "$here/tests/e2e/shell/gui_session.sh" \
  bash "$here/tests/e2e/calls/calls_session.sh" python3 "$here/bench/engine_idle_cpu.py" "${1:-60}"
