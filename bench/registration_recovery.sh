#!/usr/bin/env bash
# Registration recovery after network faults: the application's engine beside a bare liblinphone
# program with the engine's defaults, both signed in to the same registrar at the routed address of
# a network namespace of their own (tests/fixtures/sip/routed_server.sh), so each fault hits both
# in the same run. Prints, per fault, the seconds
# to "ok", the seconds shown Online while unreachable, the REGISTERs per minute of a dead
# registrar, the route's return -> REGISTER and -> "ok" with the drops in the minute after, the
# name service's return -> "ok", and the REGISTERs in 2 minutes of a refused account, for both,
# with the ratio (registration_recovery.py). Takes about 11 minutes.
# Usage: bench/registration_recovery.sh. Needs the targets registration_recovery_bench and
# bare_engine_bench built in VN_BUILD_DIR (default build/), and root (namespace, nft, routes).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VN_BUILD_DIR:-$here/build}"
bin="$build/bench/registration_recovery_bench" anchor="$build/bench/bare_engine_bench"
for b in "$bin" "$anchor"; do
  [ -x "$b" ] || { echo "no benchmark at $b: build the targets registration_recovery_bench and bare_engine_bench" >&2; exit 1; }
done
exec bash "$here/tests/fixtures/sip/routed_server.sh" python3 "$here/bench/registration_recovery.py" "$bin" "$anchor"
