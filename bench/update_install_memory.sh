#!/usr/bin/env bash
# Memory cost of an install, which holds the whole installer in memory: the peak resident size of
# one install process per installer size against a 1 MB install measured in the same run, from the
# HTTPS update server fixture on loopback. Usage: bench/update_install_memory.sh [MB ...]
# (default 32 120 200; 200 MB is over the 128 MiB limit and is refused). Needs a build.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export VN_DRIVER="${VN_DRIVER:-${VN_BUILD_DIR:-$here/build}/bench/update_install_driver}"
[ -x "$VN_DRIVER" ] || { echo "no driver at $VN_DRIVER: build it first" >&2; exit 1; }
exec python3 "$here/bench/update_install_memory.py" "$@"
