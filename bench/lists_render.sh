#!/usr/bin/env bash
# Drawing cost of the history and contacts screens in the real application, and how long the page
# is blocked while it imports a large CSV file or a binary file picked by mistake.
# Usage: bench/lists_render.sh [runs] (default 7). Needs a build (scripts/build.sh) and the test packages.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export VN_APP="${VN_APP:-${VN_BUILD_DIR:-$here/build}/src/varnok-phone}"
[ -x "$VN_APP" ] || { echo "no application at $VN_APP: build it first" >&2; exit 1; }
exec bash "$here/tests/e2e/shell/gui_session.sh" python3 "$here/bench/lists_render.py" "${1:-7}"
