#!/usr/bin/env bash
# Runs a command beside the loopback SIP services (tests/fixtures/sip/harness.sh), started in a run
# folder of their own and stopped afterwards; the command finds the folder in VN_SIP_RUN. The
# services use fixed ports: this refuses to start while another run of them is up.
# Usage: bench/engine_services.sh COMMAND [ARGS...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
harness="$here/tests/fixtures/sip/harness.sh"
export VN_SIP_RUN="$(mktemp -d /tmp/vn-bench-sip.XXXXXX)"
trap 'bash "$harness" stop "$VN_SIP_RUN"; rm -rf "$VN_SIP_RUN"' EXIT
bash "$harness" start "$VN_SIP_RUN"
"$@"
