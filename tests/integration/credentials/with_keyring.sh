#!/usr/bin/env bash
# Runs the command given under a private session bus with a gnome-keyring of its own, in a home
# that is removed afterwards. The first argument chooses the keyring's state:
#   unlocked  the login keyring created and unlocked
#   locked    a login keyring from an earlier session, left locked
#   none      no secret service on the bus at all (nothing can be activated either)
set -euo pipefail
mode="$1"
shift
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/data"
unset DBUS_SESSION_BUS_ADDRESS

case "$mode" in
  unlocked)
    exec dbus-run-session -- sh -c \
      'eval "$(printf pw | gnome-keyring-daemon --unlock --components=secrets)"; exec "$@"' sh "$@"
    ;;
  locked)
    # Create the keyring with one item in a first session; the second starts the daemon
    # without its password, so the keyring stays locked.
    dbus-run-session -- sh -c \
      'eval "$(printf pw | gnome-keyring-daemon --unlock --components=secrets)"
       printf x | secret-tool store --label=seed seed 1' 2>/dev/null
    exec dbus-run-session -- sh -c \
      'eval "$(gnome-keyring-daemon --start --components=secrets)"; exec "$@"' sh "$@"
    ;;
  none)
    exec dbus-run-session --config-file="$here/bus_without_services.conf" -- "$@"
    ;;
  *)
    echo "unknown keyring state: $mode" >&2
    exit 2
    ;;
esac
