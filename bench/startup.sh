#!/usr/bin/env bash
# Start-up cost of the real application: over several runs, the median time from process start to
# the page's DOMContentLoaded and the memory (PSS) of the application's processes after load.
# Usage: bench/startup.sh [runs] (default 7). Needs a build (scripts/build.sh) and the test packages.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export VN_APP="${VN_APP:-${VN_BUILD_DIR:-$here/build}/src/varnok-phone}"
[ -x "$VN_APP" ] || { echo "no application at $VN_APP: build it first" >&2; exit 1; }
exec bash "$here/tests/e2e/shell/gui_session.sh" python3 "$here/bench/startup.py" "${1:-7}"
