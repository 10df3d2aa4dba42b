#!/usr/bin/env bash
# Runs a command with an unlocked gnome-keyring on the session bus (the sign-in form stores the
# account in it, and the next start reads it back). Run it inside the shell tier's
# gui_session.sh, which gives the session bus, Xvfb and a window manager. The keyring keeps its
# files in a folder of its own; the daemon (found by the bus name it owns) is stopped and the
# folder removed afterwards.
set -euo pipefail
dir="$(mktemp -d /tmp/vn-signin-keyring.XXXXXX)"
trap 'rm -rf "$dir"' EXIT
mkdir -m 700 "$dir/run"
eval "$(printf pw | HOME="$dir" XDG_RUNTIME_DIR="$dir/run" XDG_DATA_HOME="$dir/data" \
  gnome-keyring-daemon --unlock --components=secrets)"
# The daemon takes its bus name after it has forked: wait for it (10 s at most).
keyring=""
for _ in $(seq 200); do
  keyring=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null \
    | awk '/uint32/ {print $2}') || true
  [ -z "$keyring" ] || break
  sleep 0.05
done
if [ -z "$keyring" ]; then echo "keyring_session: no Secret Service on the session bus" >&2; exit 1; fi
status=0
"$@" || status=$?
kill "$keyring" 2>/dev/null || true
exit "$status"
