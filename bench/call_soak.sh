#!/usr/bin/env bash
# Memory over many calls against the loopback SIP services: N calls (every fifth from 1002, the
# others to 2000, every tenth held and resumed, 1 s each) made through the real window's page, the
# RSS and anonymous memory of the application, web and network processes sampled every 25 calls,
# and their growth per 100 calls after the warm-up by least squares; anchors in the same run: the
# bare engine making the same calls, and the same page signed in and idle for the same time.
# Usage: bench/call_soak.sh [calls] (default 300; a call takes about 1.5 s, and the idle page and
# the bare engine take as long again). Needs a build (scripts/build.sh).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exec bash "$here/bench/engine_page_bench.sh" call_soak.py "${1:-300}"
