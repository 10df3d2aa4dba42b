#!/usr/bin/env bash
# Runs a Windows program under Wine in a network namespace of its own (platform/own_routes.sh:
# routes on loopback only), with a Wine prefix of its own made for the run (Wine answers route
# queries from the prefix's own processes, so they must start inside it).
# Usage: own_routes.sh PREFIX EXE [ARGS...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
prefix="${1:?usage: own_routes.sh PREFIX EXE [ARGS...]}"
shift
if [ -z "${VN_OWN_ROUTES:-}" ]; then
  export VN_OWN_ROUTES=1
  exec bash "$here/../platform/own_routes.sh" bash "${BASH_SOURCE[0]}" "$prefix" "$@"
fi
trap 'bash "$here/wine.sh" stop "$prefix"' EXIT
bash "$here/wine.sh" start "$prefix"
bash "$here/wine.sh" run "$prefix" "$@"
