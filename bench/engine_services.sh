#!/usr/bin/env bash
# Runs a command beside the loopback SIP services (tests/fixtures/sip/harness.sh), started in a run
# folder of their own and stopped afterwards; the command finds the folder in VN_SIP_RUN. The
# services use fixed ports: this refuses to start while another run of them is up. Where it may
# (as root), it first moves into a network namespace of its own, so another run on the machine
# does not collide, with a routed address on the loopback: the engine drops its registration when
# it sees no network route.
# Usage: bench/engine_services.sh COMMAND [ARGS...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ -z "${VN_BENCH_NETNS:-}" ] && unshare -n true 2>/dev/null; then
  export VN_BENCH_NETNS=1
  exec unshare -n bash -c 'ip link set lo up && ip addr add 10.77.0.1/24 dev lo &&
    ip route add default via 10.77.0.1 dev lo && exec bash "$@"' _ "${BASH_SOURCE[0]}" "$@"
fi
harness="$here/tests/fixtures/sip/harness.sh"
export VN_SIP_RUN="$(mktemp -d /tmp/vn-bench-sip.XXXXXX)"
trap 'bash "$harness" stop "$VN_SIP_RUN"; rm -rf "$VN_SIP_RUN"' EXIT
bash "$harness" start "$VN_SIP_RUN"
"$@"
