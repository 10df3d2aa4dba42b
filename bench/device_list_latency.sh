#!/usr/bin/env bash
# How long the window takes to answer other commands while the page reads the device list (which
# reloads the sound system's devices): a page-side version query, a window command and an engine
# command, each sent right behind cmd_list_audio_devices, against the same command with no list
# in flight. Runs the application beside a private PulseAudio with a few null devices.
# Usage: bench/device_list_latency.sh [rounds] (default 30). Needs a build (scripts/build.sh).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export VN_APP="${VN_APP:-${VN_BUILD_DIR:-$here/build}/src/varnok-phone}"
[ -x "$VN_APP" ] || { echo "no application at $VN_APP: build it first" >&2; exit 1; }
exec bash "$here/tests/e2e/tones/audio_session.sh" bash "$here/tests/e2e/shell/gui_session.sh" \
  python3 "$here/bench/device_list_latency.py" "${1:-30}"
