#!/usr/bin/env bash
# Runs the command given under a private session bus with an unlocked gnome-keyring, in a home
# and runtime folder of its own; the keyring daemon (found by the bus name it owns) is stopped
# and the folders removed afterwards.
set -euo pipefail
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/data" dbus-run-session -- sh -c '
  eval "$(printf pw | gnome-keyring-daemon --unlock --components=secrets)"
  keyring=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets | awk "/uint32/ {print \$2}")
  status=0
  "$@" || status=$?
  [ -z "$keyring" ] || kill "$keyring" 2>/dev/null || true
  exit "$status"' sh "$@"
