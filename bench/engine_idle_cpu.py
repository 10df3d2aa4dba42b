"""Idle CPU of the running application with one registered account, against a bare liblinphone
program that only registers and iterates every 20 ms (bare_engine_bench), in the same run (see
engine_idle_cpu.sh). The anchor runs half its window before the application and half after it.
The phone signs in as 1001 with the form and settles on the keypad; then, with nothing driving it,
the user + system time of the application and of every process it started is read from
/proc/<pid>/stat at the start and the end of the window. The same idle is measured a second time
after the phone has been used: a call to 2000 rung back, connected, sent key tones and ended, and
a call from 1002 rung and declined; the running playback streams of the sound server are listed
then. Both idles are set against the same floor, the anchor plus the bare window's stepped dot
(bare engine + bare stepped window), and against each other. Busy threads (with how often each woke
up: a thread woken at the display's rate shows an animation clock left ticking), the page's endless
animations (running on their own or stepped by the page), four frames of the status dot at
four phases, and the registration state at the end are printed too, and a shorter window with the
window minimised (the page hidden: nothing may be drawn then). The run fails, loudly, when the
registration is not "ok" for the whole window: the figures would then be those of an idle engine
with nothing to keep alive."""

import os
import re
import socket
import subprocess
import sys
import time

from engine_phone import Phone, descendants
from startup import stat_fields

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "shell"))
import x11  # noqa: E402

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
SETTLE_SECONDS = 5
ANCHOR = os.environ["VN_BARE_ENGINE"]
BARE_WINDOW = os.environ["VN_BARE_WEBVIEW"]
OUT = os.environ.get("VN_BENCH_OUT") or os.path.join(os.environ.get("TMPDIR", "/tmp"), "vn-bench-idle")


def cpu_ticks(pid):
    """utime + stime of the process (all its threads), in clock ticks; None once it has gone."""
    try:
        fields = stat_fields(pid)[1]
    except (FileNotFoundError, ProcessLookupError):
        return None
    return int(fields[11]) + int(fields[12])


def thread_ticks(pid):
    """{(tid, thread name): (utime + stime, voluntary context switches)} of every thread of the
    process; the switches count how often the thread woke up."""
    found = {}
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except FileNotFoundError:
        return found
    for tid in tids:
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                text = f.read()
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                switches = int(re.search(r"^voluntary_ctxt_switches:\s+(\d+)", f.read(), re.M).group(1))
        except (FileNotFoundError, ProcessLookupError):
            continue
        fields = text[text.rindex(")") + 2:].split()
        found[(tid, text[text.index("(") + 1:text.rindex(")")])] = (int(fields[11]) + int(fields[12]), switches)
    return found


# The page's endless animations: those running on their own (each keeps the web view drawing at
# its full frame rate) and those the page holds paused and steps itself.
ENDLESS_ANIMATIONS = """const name = (a) => {
      const t = a.effect.target;
      return (a.animationName || a.id || 'animation') + ' on ' + (t ? t.tagName.toLowerCase()
        + (t.id ? '#' + t.id : '') + (t.className && typeof t.className === 'string' ? '.' + t.className.split(' ').join('.') : '')
        + (a.effect.pseudoElement || '') : '?');
    };
    const endless = document.getAnimations().filter((a) => a.effect && a.effect.getTiming().iterations === Infinity);
    return {running: endless.filter((a) => a.playState === 'running').map(name),
            stepped: endless.filter((a) => a.playState === 'paused').map(name)};"""

# Every registration state the page sees from now on.
WATCH_REGISTRATION = """window.__vnIdleRegistration = [];
    document.addEventListener('vn:registration', (e) => window.__vnIdleRegistration.push(e.detail.state));"""

DOT = "#dp-status .status-dot"

# A use of the phone: a call to 2000 (rung back, connected, two key tones from the call's keypad,
# ended), then a call from 1002 rung for 3 s and declined; resolves once both have been released.
USE_THE_PHONE = r"""
const done = arguments[arguments.length - 1];
const S = __VN_SHELL__;
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const seen = [];
let want = null;
const listening = S.event.listen('linphone:event', (e) => {
  const p = e.payload || {};
  if (p.type !== 'CallState') return;
  seen.push(p.state);
  want?.(p.state);
});
const until = (state) => new Promise((resolve, reject) => {
  if (seen.includes(state)) { seen.length = 0; resolve(); return; }
  const timer = setTimeout(() => reject(new Error('no "' + state + '" within 15 s')), 15000);
  want = (s) => { if (s === state) { clearTimeout(timer); want = null; seen.length = 0; resolve(); } };
});
(async () => {
  await listening;
  await S.core.invoke('cmd_call', {address: 'sip:2000@localhost'});
  await until('running');
  document.getElementById('call-dtmf-toggle').click();
  for (const digit of ['1', '5']) {
    document.querySelector('.dtmf-key[data-digit="' + digit + '"]').click();
    await pause(400);
  }
  await S.core.invoke('cmd_hangup', {});
  await until('released');
  done(['ok']);
})().catch((e) => done(['err', String(e)]));
"""

DECLINE_AFTER_RING = r"""
const done = arguments[arguments.length - 1];
const S = __VN_SHELL__;
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
(async () => {
  const deadline = Date.now() + 15000;
  while (VNApp.activeCall?.state !== 'incoming') {
    if (Date.now() > deadline) throw new Error('no incoming call within 15 s');
    await pause(50);
  }
  await pause(3000);
  await S.core.invoke('cmd_hangup', {});
  while (VNApp.activeCall !== null) await pause(50);
  done(['ok']);
})().catch((e) => done(['err', String(e)]));
"""


def use_the_phone(phone):
    """Makes the calls of USE_THE_PHONE and DECLINE_AFTER_RING through the page."""
    result = phone.s.run(USE_THE_PHONE)
    if result[0] != "ok":
        raise SystemExit("FAILED: the call to 2000: %s" % result[1])
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as peer:
        peer.sendto(b"/dial sip:1001@127.0.0.1\n", ("127.0.0.1", 5555))
    result = phone.s.run(DECLINE_AFTER_RING)
    if result[0] != "ok":
        raise SystemExit("FAILED: the call from 1002: %s" % result[1])


def playback_streams():
    """The sound server's playback streams, each as (its application's binary, corked)."""
    listing = subprocess.run(["pactl", "list", "sink-inputs"], capture_output=True, text=True).stdout
    streams = []
    for block in listing.split("Sink Input #")[1:]:
        binary = re.search(r'application\.process\.binary = "([^"]*)"', block)
        streams.append((binary.group(1) if binary else "?", "Corked: yes" in block))
    return streams


def measure(processes, seconds):
    """Prints the CPU time each process (and each busy thread) used over the window; returns the
    share of one core all of them took."""
    before = {pid: cpu_ticks(pid) for pid, _ in processes}
    threads_before = {pid: thread_ticks(pid) for pid, _ in processes}
    start = time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - start
    after = {pid: cpu_ticks(pid) for pid, _ in processes}
    threads_after = {pid: thread_ticks(pid) for pid, _ in processes}
    total = 0
    for pid, name in processes:
        if before[pid] is None or after[pid] is None:
            print("  %-22s pid %-7d ended during the window" % (name, pid))
            continue
        used = (after[pid] - before[pid]) / CLOCK_TICKS
        total += used
        print("  %-22s pid %-7d %7.3f s CPU  %6.3f %% of one core" % (name, pid, used, 100 * used / wall))
        for key, (ticks, switches) in sorted(threads_after[pid].items(), key=lambda kv: kv[0][0]):
            ticks_before, switches_before = threads_before[pid].get(key, (0, 0))
            share = 100 * (ticks - ticks_before) / CLOCK_TICKS / wall
            wakeups = (switches - switches_before) / wall
            if share >= 0.5 or wakeups >= 20:
                print("      thread %-8s %-18s %6.3f %% of one core, %5.1f wake-ups/s" % (key[0], key[1], share, wakeups))
    share = 100 * total / wall
    print("  all %d processes over %.1f s: %.3f s CPU, %.3f %% of one core" % (len(processes), wall, total, share))
    return share


def anchor(seconds):
    """Runs the bare engine for `seconds` registered and idle; returns its share of one core."""
    run = subprocess.run([ANCHOR, os.environ["VN_SIP_RUN"], "idle", str(seconds)], capture_output=True, text=True)
    for line in run.stdout.splitlines():
        print("  " + line)
    if run.returncode != 0:
        sys.stderr.write(run.stderr[-4000:])
        raise SystemExit("FAILED: the bare engine did not stay registered (exit %d)" % run.returncode)
    return float(re.search(r"([0-9.]+) % of one core", run.stdout).group(1))


def bare_window(page, seconds):
    """Runs the bare WebKitGTK window with `page` ("static" or "stepped") for `seconds` after it
    settles; returns the share of one core it and its web processes took."""
    window = subprocess.Popen([BARE_WINDOW, "--page", page], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(SETTLE_SECONDS)
        return measure([(window.pid, "bare_webview")] + descendants(window.pid), seconds)
    finally:
        window.terminate()
        window.wait(10)


def dot_frames(phone):
    """Four screenshots of the window a quarter of the dot's 2 s pulse apart, with the dot's
    opacity at each."""
    window = x11.wait_windows("Varnok Phone", 1)[0]
    os.makedirs(OUT, exist_ok=True)
    shots = []
    for i in range(4):
        path = os.path.join(OUT, "idle-dot-%d.png" % (i + 1))
        opacity = phone.s.js("return getComputedStyle(document.querySelector(arguments[0])).opacity", DOT)
        x11.screenshot(window, path)
        shots.append((path, opacity))
        time.sleep(0.5)
    for path, opacity in shots:
        print("  frame %s: dot opacity %s" % (path, opacity))
    if len({opacity for _, opacity in shots}) == 1:
        print("  NOTE: the dot had the same opacity in every frame")


def minimised(phone, processes, seconds):
    """The same window minimised: the page is hidden and draws nothing. Returns the share of one
    core all processes took."""
    window = x11.wait_windows("Varnok Phone", 1)[0]
    x11.run("xdotool", "windowminimize", "--sync", str(window))
    phone.s.wait_for("document.visibilityState === 'hidden'", 10)
    print("application, window minimised (page visibility %r):" % phone.s.js("return document.visibilityState"))
    share = measure(processes, seconds)
    x11.run("xdotool", "windowactivate", "--sync", str(window))
    phone.s.wait_for("document.visibilityState === 'visible'", 10)
    return share


def main(seconds):
    half = seconds / 2
    print("anchor, bare engine registered and idle (first half):")
    bare = [anchor(half)]
    phone = Phone()
    try:
        phone.sign_in()
        phone.s.js(WATCH_REGISTRATION)
        time.sleep(SETTLE_SECONDS)
        app = phone.app_pid()
        processes = [(app, "varnok-phone")] + descendants(app)
        found = phone.s.js(ENDLESS_ANIMATIONS)
        print("signed in as 1001, keypad shown; endless animations running on their own: %s; stepped by the page: %s"
              % (", ".join(found["running"]) or "none", ", ".join(found["stepped"]) or "none"))
        dot_frames(phone)
        print("application, idle as the user sees it:")
        share = measure(processes, seconds)
        hidden = minimised(phone, processes, max(10.0, seconds / 3))
        use_the_phone(phone)
        time.sleep(SETTLE_SECONDS)
        processes = [(app, "varnok-phone")] + descendants(app)
        print("after a call rung back, connected, with key tones, ended, and a call from 1002 rung and declined; "
              "playback streams: %s" % (", ".join("%s (%s)" % (b, "corked" if c else "running")
                                                   for b, c in playback_streams()) or "none"))
        print("application, idle after use:")
        used = measure(processes, seconds)
        seen = phone.s.js("return window.__vnIdleRegistration")
        state = phone.s.js("return VNApp.registrationState")
        print("registration at the end: %r (states seen during the window: %s)" % (state, ", ".join(seen) or "none"))
        if state != "ok" or any(s != "ok" for s in seen):
            raise SystemExit("FAILED: the registration did not stay \"ok\" for the whole window (run the "
                             "benchmark where the engine sees a network route)")
    finally:
        phone.close()
    print("anchor, bare engine registered and idle (second half):")
    bare.append(anchor(half))
    base = sum(bare) / len(bare)
    print("idle CPU: anchor %.3f %% of one core, application %.3f %%, ratio %.2f (minimised: %.3f %%, ratio %.2f)"
          % (base, share, share / base, hidden, hidden / base))
    window_seconds = max(10.0, seconds / 3)
    print("anchor for the frames, bare WebKitGTK window, static page:")
    still = bare_window("static", window_seconds)
    print("anchor for the frames, bare WebKitGTK window, its dot stepped twice a second:")
    stepped = bare_window("stepped", window_seconds)
    bare_frames, app_frames = stepped - still, share - hidden
    print("drawing the stepped dot: bare window %.3f %% of one core (stepped - static), application %.3f %% "
          "(shown - minimised), ratio %.2f" % (bare_frames, app_frames, app_frames / bare_frames if bare_frames > 0 else float("inf")))
    floor = base + stepped
    print("idle against the floor (bare engine %.3f %% + bare stepped window %.3f %% = %.3f %%): before any call "
          "%.3f %%, ratio %.2f; after use %.3f %%, ratio %.2f; after / before %.2f (goal: both within 1.3, "
          "after / before within 1.1)" % (base, stepped, floor, share, share / floor, used, used / floor, used / share))


if __name__ == "__main__":
    main(float(sys.argv[1]) if len(sys.argv) > 1 else 60)
