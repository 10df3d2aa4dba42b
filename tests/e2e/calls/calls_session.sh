#!/usr/bin/env bash
# Runs a command in a home of its own with an unlocked gnome-keyring on the session bus (the
# sign-in form stores the account there). Run it inside the shell tier's gui_session.sh, which
# gives the session bus, Xvfb and a window manager. The keyring daemon (found by the bus name it
# owns) is stopped and the home removed afterwards.
set -euo pipefail
home="$(mktemp -d /tmp/vn-calls.XXXXXX)"
keyring=""
trap '[ -z "$keyring" ] || kill "$keyring" 2>/dev/null || true; rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/data"
export XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
eval "$(printf pw | gnome-keyring-daemon --unlock --components=secrets)"
# The daemon takes its bus name a moment after it has answered.
for _ in $(seq 200); do
  keyring=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null |
    awk '/uint32/ {print $2}') || true
  [ -z "$keyring" ] || break
  sleep 0.05
done
[ -n "$keyring" ] || { echo "calls_session: the keyring did not come up" >&2; exit 1; }
"$@"
