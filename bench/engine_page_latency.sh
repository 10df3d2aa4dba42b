#!/usr/bin/env bash
# Engine events at the page's listener in the real window, shown against the command round trip:
# cmd_register -> settled / "progress" / "ok", cmd_unregister -> settled / "cleared", cmd_call 1002
# -> "outgoing_init" / "connected", cmd_hangup -> "released"; median and p99 over N rounds, against
# the loopback SIP services, and REGISTER -> ok and INVITE -> connected against a bare liblinphone
# program doing the same on the same registrar (the anchor, run first in the same session).
# Usage: bench/engine_page_latency.sh [rounds] (default 50). Needs a build (scripts/build.sh).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exec bash "$here/bench/engine_page_bench.sh" engine_page_latency.py "${1:-50}"
