#!/usr/bin/env bash
# Runs a command in a session of its own: a private home, a session bus, Xvfb, and a private
# PulseAudio server whose default sink is the null sink "vn_null" (record it from
# "vn_null.monitor"). Everything started here ends with it.
set -euo pipefail
if [ -z "${VN_AUDIO_DIR:-}" ]; then
  VN_AUDIO_DIR="$(mktemp -d /tmp/vn-audio.XXXXXX)"
  export VN_AUDIO_DIR HOME="$VN_AUDIO_DIR" XDG_RUNTIME_DIR="$VN_AUDIO_DIR"
  export XDG_DATA_HOME="$VN_AUDIO_DIR/data" XDG_CONFIG_HOME="$VN_AUDIO_DIR/config" XDG_CACHE_HOME="$VN_AUDIO_DIR/cache"
  status=0
  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$0" "$@" || status=$?
  rm -rf "$VN_AUDIO_DIR"
  exit "$status"
fi
dir="$VN_AUDIO_DIR"
export PULSE_RUNTIME_PATH="$dir/pulse" PULSE_SERVER="unix:$dir/native"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --log-target=file:"$dir/pulse.log" \
  -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
  -L "module-null-sink sink_name=vn_null rate=48000 channels=1" &
pa=$!
trap 'kill "$pa" 2>/dev/null || true; wait "$pa" 2>/dev/null || true' EXIT
for _ in $(seq 200); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.05
done
pactl set-default-sink vn_null
"$@"
