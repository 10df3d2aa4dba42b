#!/usr/bin/env bash
# Installs what is missing, builds if needed, and starts the application. With no SIP server
# configured (VARNOK_SIP_HOST unset) it first starts the loopback SIP service of the tests
# (a TLS registrar with extensions 1001 and 1002, an answering extension 2000) and points the
# application at it; it stops that service again when the application ends.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/deps.sh"
bash "$here/scripts/build.sh"
app="${VN_BUILD_DIR:-$here/build}/src/varnok-phone"

if [ -n "${VARNOK_SIP_HOST:-}" ]; then
  exec "$app" "$@"
fi

harness="$here/tests/fixtures/sip/harness.sh"
run="$(mktemp -d "${TMPDIR:-/tmp}/varnok-sip.XXXXXX")"
trap 'bash "$harness" stop "$run" >/dev/null 2>&1 || true; rm -rf "$run"' EXIT
bash "$harness" start "$run"
while IFS='=' read -r key value; do export "$key=$value"; done < <(bash "$harness" env "$run")
cat >&2 <<TXT
A loopback SIP service is running for this session. Sign in with
  domain: localhost   extension: 1001   password: secret1001
then call 2000 (answers) or 1002 (a second phone). Set VARNOK_SIP_HOST to use a real server.
TXT
"$app" "$@"
