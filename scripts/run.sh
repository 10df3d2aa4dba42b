#!/usr/bin/env bash
# Installs what is missing, builds if needed, and starts the application.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/deps.sh"
bash "$here/scripts/build.sh"
exec "${VN_BUILD_DIR:-$here/build}/src/varnok-phone" "$@"
