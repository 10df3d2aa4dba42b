#!/usr/bin/env bash
# Idle CPU of the real application signed in as 1001 against the loopback SIP services: user +
# system time of the application and the processes it started over N seconds, as a share of one
# core (and again with the page's endless animations paused, when it runs any).
# Usage: bench/engine_idle_cpu.sh [seconds] (default 60). Needs a build (scripts/build.sh).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export VN_APP="${VN_APP:-${VN_BUILD_DIR:-$here/build}/src/varnok-phone}"
[ -x "$VN_APP" ] || { echo "no application at $VN_APP: build it first" >&2; exit 1; }
exec bash "$here/bench/engine_services.sh" bash "$here/tests/e2e/shell/gui_session.sh" \
  bash "$here/tests/e2e/calls/calls_session.sh" python3 "$here/bench/engine_idle_cpu.py" "${1:-60}"
