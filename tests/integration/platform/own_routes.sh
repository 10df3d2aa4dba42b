#!/usr/bin/env bash
# Runs a command in a network namespace of its own whose only routes are on loopback, in the main
# table (where Wine also reads them): 127.0.0.0/8 and 198.51.100.0/24; there is no default route.
# Needs root (unshare, ip).
# Usage: own_routes.sh COMMAND [ARGS...]
set -euo pipefail
exec unshare -n bash -c 'ip link set lo up && ip route add 127.0.0.0/8 dev lo &&
  ip route add 198.51.100.0/24 dev lo && exec "$@"' _ "$@"
