#!/usr/bin/env bash
# The engine's signalling times in process, against the loopback SIP services: REGISTER -> "ok",
# INVITE -> "outgoing_ringing" / "connected" for two answering peers, and the hop from the
# engine's callback to the application's emit; median and p99 over N rounds each. The engine's
# log goes to a file, shown when the run fails.
# Usage: bench/engine_signalling.sh [rounds] (default 20). Needs the target engine_signalling_bench
# built in VN_BUILD_DIR (default build/).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${VN_BUILD_DIR:-$here/build}/bench/engine_signalling_bench"
[ -x "$bin" ] || { echo "no benchmark at $bin: build the target engine_signalling_bench first" >&2; exit 1; }
log="${TMPDIR:-/tmp}/vn-bench-engine-signalling.log"
exec bash "$here/bench/engine_services.sh" bash -c \
  '"$1" "$VN_SIP_RUN" "$2" 2>"$3" || { tail -n 40 "$3" >&2; exit 1; }' _ "$bin" "${1:-20}" "$log"
