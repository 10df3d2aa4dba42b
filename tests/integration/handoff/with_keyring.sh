#!/usr/bin/env bash
# Runs the command given under a private session bus with an unlocked gnome-keyring, in a home
# and runtime folder of its own that are removed afterwards.
set -euo pipefail
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/data" dbus-run-session -- sh -c \
  'eval "$(printf pw | gnome-keyring-daemon --unlock --components=secrets)"; "$@"' sh "$@"
