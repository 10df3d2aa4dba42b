#!/usr/bin/env bash
# Runs a command inside a fresh X session of its own: a session bus, Xvfb and openbox (a light
# window manager, needed for frames, keep-above and close). Everything started here ends with it.
set -euo pipefail
if [ -z "${VN_GUI_SESSION:-}" ]; then
  export VN_GUI_SESSION=1
  # No accessibility bus: nothing here uses it, and waiting for it costs seconds per process.
  export NO_AT_BRIDGE=1 GTK_A11Y=none
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$0" "$@"
fi
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true' EXIT
for _ in $(seq 200); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done
# The application that WebDriver starts records its end here (webdriver.py, watched_app.py): one
# that died by a signal, or wrote a sanitizer report, fails the command with the signal and the
# crashing thread's backtrace.
VN_APP_WATCH="$(mktemp -d /tmp/vn-app-watch.XXXXXX)"
export VN_APP_WATCH
# The command's output goes through a file: a daemon that something in the session starts and
# leaves behind (it outlives the session bus) must not hold the test runner's output open.
log="$(mktemp)"
status=0
"$@" >"$log" 2>&1 || status=$?
cat "$log"
rm -f "$log"
python3 "$(dirname "${BASH_SOURCE[0]}")/watched_app.py" --report "$VN_APP_WATCH" || status=1
rm -rf "$VN_APP_WATCH"
exit "$status"
