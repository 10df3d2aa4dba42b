#!/usr/bin/env bash
# Wine for the Windows tests, headless and quiet, in a prefix of the build's own.
#   wine.sh start PREFIX        make PREFIX afresh and keep its Wine server running
#   wine.sh stop PREFIX         end its Wine server and remove PREFIX
#   wine.sh run PREFIX EXE ARGS run a Windows program in PREFIX (ctest's emulator)
set -euo pipefail
verb="${1:?usage: wine.sh start|stop|run PREFIX [EXE ARGS...]}"
prefix="${2:?usage: wine.sh start|stop|run PREFIX [EXE ARGS...]}"
shift 2

export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all
# No .NET or HTML engine is installed into the prefix, and no dialog asks for them.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

find_tool() {
  local name
  for name in "$@"; do
    if command -v "$name" >/dev/null 2>&1; then command -v "$name"; return; fi
    if [ -x "/usr/lib/wine/$name" ]; then echo "/usr/lib/wine/$name"; return; fi
  done
  echo "wine.sh: none of $* found (install wine64)" >&2
  exit 1
}
wine="$(find_tool wine64 wine)"
wineserver="$(find_tool wineserver64 wineserver)"

case "$verb" in
  start)
    "$wineserver" -k >/dev/null 2>&1 || true
    rm -rf "$prefix"
    mkdir -p "$prefix"
    # A server that stays up, with the prefix's system processes, spares every test program
    # their start. They hold none of this script's outputs, which ctest waits to see closed.
    "$wineserver" -p </dev/null >/dev/null 2>&1
    "$wine" wineboot --init </dev/null >/dev/null 2>&1
    ;;
  stop)
    "$wineserver" -k >/dev/null 2>&1 || true
    rm -rf "$prefix"
    ;;
  run)
    exec "$wine" "$@"
    ;;
  *)
    echo "wine.sh: unknown verb $verb" >&2
    exit 2
    ;;
esac
