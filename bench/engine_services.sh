#!/usr/bin/env bash
# Runs a command beside the loopback SIP services (tests/fixtures/sip/harness.sh), started in a run
# folder of their own and stopped afterwards; the command finds the folder in VN_SIP_RUN. Where it
# may (as root), it does so in a network namespace of its own (tests/fixtures/sip/own_network.sh),
# so another run on the machine does not collide. Elsewhere the services use the machine's fixed
# ports, and this refuses to start while another run of them is up.
# Usage: bench/engine_services.sh COMMAND [ARGS...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ -z "${VN_OWN_NETNS:-}" ] && unshare -n true 2>/dev/null; then
  exec bash "$here/tests/fixtures/sip/own_network.sh" "$@"
fi
harness="$here/tests/fixtures/sip/harness.sh"
export VN_SIP_RUN="$(mktemp -d /tmp/vn-bench-sip.XXXXXX)"
trap 'bash "$harness" stop "$VN_SIP_RUN"; rm -rf "$VN_SIP_RUN"' EXIT
bash "$harness" start "$VN_SIP_RUN"
"$@"
