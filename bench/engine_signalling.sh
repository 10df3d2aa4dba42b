#!/usr/bin/env bash
# The engine's signalling times in process, against the loopback SIP services: REGISTER -> "ok",
# INVITE -> "outgoing_ringing" / "connected" for two answering peers, and the hop from the
# engine's callback to the application's emit; median and p99 over N rounds each. Then the anchor,
# a bare liblinphone program calling 1002 on the same registrar, and the ratio of the two medians
# of INVITE -> connected. The engine's log goes to a file, shown when the run fails.
# Usage: bench/engine_signalling.sh [rounds] (default 20). Needs the targets engine_signalling_bench
# and bare_engine_bench built in VN_BUILD_DIR (default build/).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VN_BUILD_DIR:-$here/build}"
bin="$build/bench/engine_signalling_bench" anchor="$build/bench/bare_engine_bench"
for b in "$bin" "$anchor"; do
  [ -x "$b" ] || { echo "no benchmark at $b: build the targets engine_signalling_bench and bare_engine_bench" >&2; exit 1; }
done
log="${TMPDIR:-/tmp}/vn-bench-engine-signalling.log"
exec bash "$here/bench/engine_services.sh" bash -c '
  set -euo pipefail
  out="$("$1" "$VN_SIP_RUN" "$3" 2>"$4")" || { echo "$out"; tail -n 40 "$4" >&2; exit 1; }
  echo "$out"
  bare="$("$2" "$VN_SIP_RUN" call sip:1002@localhost "$3" | sed "s/^/anchor: /")"
  echo "$bare"
  median() { awk -v want="$1" '\''index($0, want) { for (i = 1; i < NF; i++) if ($i == "median") print $(i + 1) }'\''; }
  app=$(echo "$out" | median "INVITE -> \"connected\" (1002")
  ref=$(echo "$bare" | median "INVITE -> connected")
  awk -v a="$app" -v r="$ref" "BEGIN {printf \"INVITE -> connected (1002): anchor median %s ms, engine median %s ms, ratio %.2f\\n\", r, a, a / r}"
' _ "$bin" "$anchor" "${1:-20}" "$log"
