#!/usr/bin/env bash
# Engine events at the page's listener in the real window, shown against the command round trip:
# cmd_register -> settled / "progress" / "ok", cmd_unregister -> settled / "cleared"; median and
# p99 over N rounds, against the loopback SIP services.
# Usage: bench/engine_page_latency.sh [rounds] (default 50). Needs a build (scripts/build.sh).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export VN_APP="${VN_APP:-${VN_BUILD_DIR:-$here/build}/src/varnok-phone}"
[ -x "$VN_APP" ] || { echo "no application at $VN_APP: build it first" >&2; exit 1; }
exec bash "$here/bench/engine_services.sh" bash "$here/tests/e2e/shell/gui_session.sh" \
  bash "$here/tests/e2e/calls/calls_session.sh" python3 "$here/bench/engine_page_latency.py" "${1:-50}"
