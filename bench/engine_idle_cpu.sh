#!/usr/bin/env bash
# Idle CPU of the real application signed in as 1001 against the loopback SIP services, against a
# bare liblinphone program that only registers and iterates every 20 ms (the anchor, run in the
# same session before and after): user + system time of the application and the processes it
# started over N seconds (shown, then minimised), as a share of one core, and the ratio to the
# anchor. A second anchor, a bare WebKitGTK window with a static page and then with its dot
# stepped at the page's rate, prices the frames. The idle is measured again after a call rung back,
# connected, keyed and ended and a call from 1002 rung and declined; both idles are set against the
# bare engine plus the bare stepped window, and against each other. Fails when the registration
# does not stay "ok" for the whole window.
# Usage: bench/engine_idle_cpu.sh [seconds] (default 60). Needs a build (scripts/build.sh).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export VN_BARE_WEBVIEW="${VN_BARE_WEBVIEW:-${VN_BUILD_DIR:-$here/build}/bench/bare_webview_bench}"
[ -x "$VN_BARE_WEBVIEW" ] || { echo "no anchor at $VN_BARE_WEBVIEW: build the target bare_webview_bench" >&2; exit 1; }
exec bash "$here/bench/engine_page_bench.sh" engine_idle_cpu.py "${1:-60}"
