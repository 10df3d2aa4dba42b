#!/usr/bin/env bash
# The window thread's time in device work. First, how long the window takes to answer other
# commands while the page reads the device list: a page-side version query, a window command and
# an engine command, each sent right behind cmd_list_audio_devices, against the same command with
# no list in flight. Then the answer times of cmd_call and cmd_accept, which run on the window
# thread, beside a window command that does no engine work. Last, a device plugged in while a call
# rings: cmd_accept sent right behind it, and cmd_hangup (declining) right behind it with the sound
# server stopped (SIGSTOP) for 300 ms from just after, each against the same command with no
# change. Runs the application signed in to the loopback SIP services, whose PulseAudio gets a few
# null devices more.
# Usage: bench/device_list_latency.sh [rounds] (default 30; the calls take about a second each).
# Needs a build (scripts/build.sh).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export VN_APP="${VN_APP:-${VN_BUILD_DIR:-$here/build}/src/varnok-phone}"
[ -x "$VN_APP" ] || { echo "no application at $VN_APP: build it first" >&2; exit 1; }
exec bash "$here/bench/engine_services.sh" bash "$here/tests/e2e/shell/gui_session.sh" \
  bash "$here/tests/e2e/calls/calls_session.sh" python3 "$here/bench/device_list_latency.py" "${1:-30}"
