#!/usr/bin/env bash
# Runs a command beside a private PulseAudio of its own (a null sink and a null source, the SIP
# fixture's configuration), found through PULSE_SERVER; the server is stopped by its PID after.
# Usage: with_sound_server.sh COMMAND [ARGS...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
run="$(mktemp -d /tmp/vn-sound.XXXXXX)"
mkdir -p "$run/pulse" "$run/home"
sed "s|@DIR@|$run|g" "$here/../../fixtures/sip/pulse/pa.pa" >"$run/pulse/pa.pa"
env HOME="$run/home" PULSE_RUNTIME_PATH="$run/pulse" \
  pulseaudio -n -F "$run/pulse/pa.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no >"$run/pulse.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$run"' EXIT
export PULSE_SERVER="unix:$run/pulse/native"
for _ in $(seq 400); do
  if pactl info >/dev/null 2>&1; then break; fi
  sleep 0.05
done
pactl info >/dev/null || { echo "with_sound_server.sh: PulseAudio did not start:" >&2; cat "$run/pulse.log" >&2; exit 1; }
"$@"
