#!/usr/bin/env bash
# Runs one case of the engine suite against loopback SIP services of its own, inside a private
# network namespace (with a routed loopback address: without a route the engine drops its
# registration), so the case may break the network, the registrar or its connections for real
# without touching another run. The case finds the services' folder in VN_SIP_RUN_DIR.
# Usage: own_network.sh TEST_BINARY GTEST_FILTER
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
if [ -z "${VN_OWN_NETNS:-}" ]; then
  export VN_OWN_NETNS=1
  exec unshare -n bash -c 'ip link set lo up && ip addr add 10.77.0.1/24 dev lo &&
    ip route add default via 10.77.0.1 dev lo && exec bash "$@"' _ "${BASH_SOURCE[0]}" "$@"
fi
binary="${1:?usage: own_network.sh TEST_BINARY GTEST_FILTER}"
filter="${2:?usage: own_network.sh TEST_BINARY GTEST_FILTER}"
harness="$here/tests/fixtures/sip/harness.sh"
export VN_SIP_RUN_DIR="$(mktemp -d /tmp/vn-own-sip.XXXXXX)"
trap 'bash "$harness" stop "$VN_SIP_RUN_DIR"; rm -rf "$VN_SIP_RUN_DIR"' EXIT
bash "$harness" start "$VN_SIP_RUN_DIR"
"$binary" --gtest_filter="$filter"
