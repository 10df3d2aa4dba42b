#!/usr/bin/env bash
# Runs a command in a network namespace of its own whose only routes are on loopback, in the main
# table (where Wine also reads them): 127.0.0.0/8 and 198.51.100.0/24; there is no default route.
# The command also has a hosts file of its own (a copy of the system's, in a mount namespace of
# its own), named by VN_TEST_HOSTS, which it may change in place to make a name resolve.
# Needs root (unshare, ip, mount).
# Usage: own_routes.sh COMMAND [ARGS...]
set -euo pipefail
hosts="$(mktemp /tmp/vn-own-routes-hosts.XXXXXX)"
trap 'rm -f "$hosts"' EXIT
cp /etc/hosts "$hosts"
export VN_TEST_HOSTS="$hosts"
unshare -m -n bash -c 'mount --bind "$VN_TEST_HOSTS" /etc/hosts && ip link set lo up &&
  ip route add 127.0.0.0/8 dev lo && ip route add 198.51.100.0/24 dev lo && exec "$@"' _ "$@"
