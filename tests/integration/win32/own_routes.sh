#!/usr/bin/env bash
# Runs a Windows program under Wine in a network namespace of its own, with a Wine prefix of its
# own made for the run (Wine answers route queries from the prefix's own processes, so they must
# start inside it). The namespace's only routes are on loopback, in the main table where Wine
# reads them: 127.0.0.0/8 (as a Windows system's own loopback route) and 198.51.100.0/24; there is
# no default route. Needs root (unshare, ip).
# Usage: own_routes.sh PREFIX EXE [ARGS...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
prefix="${1:?usage: own_routes.sh PREFIX EXE [ARGS...]}"
shift
if [ -z "${VN_OWN_ROUTES:-}" ]; then
  export VN_OWN_ROUTES=1
  exec unshare -n bash -c 'ip link set lo up && ip route add 127.0.0.0/8 dev lo &&
    ip route add 198.51.100.0/24 dev lo && exec bash "$@"' _ "${BASH_SOURCE[0]}" "$prefix" "$@"
fi
trap 'bash "$here/wine.sh" stop "$prefix"' EXIT
bash "$here/wine.sh" start "$prefix"
bash "$here/wine.sh" run "$prefix" "$@"
