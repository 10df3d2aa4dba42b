#!/usr/bin/env bash
# Engine events at the page's listener in the real window, shown against the command round trip:
# cmd_register -> settled / "progress" / "ok", cmd_unregister -> settled / "cleared", cmd_call 1002
# -> "outgoing_init" / "connected", cmd_hangup -> "released"; median and p99 over N rounds, against
# the loopback SIP services, and REGISTER -> ok and INVITE -> connected against a bare liblinphone
# program doing the same on the same registrar (the anchor, run first in the same session).
# Usage: bench/engine_page_latency.sh [rounds] (default 50). Needs a build (scripts/build.sh).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VN_BUILD_DIR:-$here/build}"
export VN_APP="${VN_APP:-$build/src/varnok-phone}" VN_BARE_ENGINE="${VN_BARE_ENGINE:-$build/bench/bare_engine_bench}"
[ -x "$VN_APP" ] || { echo "no application at $VN_APP: build it first" >&2; exit 1; }
[ -x "$VN_BARE_ENGINE" ] || { echo "no anchor at $VN_BARE_ENGINE: build the target bare_engine_bench" >&2; exit 1; }
exec bash "$here/bench/engine_services.sh" bash "$here/tests/e2e/shell/gui_session.sh" \
  bash "$here/tests/e2e/calls/calls_session.sh" python3 "$here/bench/engine_page_latency.py" "${1:-50}"
