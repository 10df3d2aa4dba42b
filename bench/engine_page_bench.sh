#!/usr/bin/env bash
# Runs one of the engine benchmarks' Python drivers (bench/NAME.py) with the real application and
# the bare engine anchor, inside a GUI session with a home and keyring of its own, beside the
# loopback SIP services.
# Usage: bench/engine_page_bench.sh NAME.py [ARGS...]. Needs a build (scripts/build.sh).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VN_BUILD_DIR:-$here/build}"
export VN_APP="${VN_APP:-$build/src/varnok-phone}" VN_BARE_ENGINE="${VN_BARE_ENGINE:-$build/bench/bare_engine_bench}"
[ -x "$VN_APP" ] || { echo "no application at $VN_APP: build it first" >&2; exit 1; }
[ -x "$VN_BARE_ENGINE" ] || { echo "no anchor at $VN_BARE_ENGINE: build the target bare_engine_bench" >&2; exit 1; }
driver="$1"
shift
exec bash "$here/bench/engine_services.sh" bash "$here/tests/e2e/shell/gui_session.sh" \
  bash "$here/tests/e2e/calls/calls_session.sh" python3 "$here/bench/$driver" "$@"
