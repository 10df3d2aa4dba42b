"""Idle CPU of the running application with one registered account (see engine_idle_cpu.sh): the
phone signs in as 1001 with the form, settles, and then, with nothing driving it, the user + system
time of the application and of every process it started is read from /proc/<pid>/stat at the start
and the end of the window. Threads above 0.5 % of a core and the page's endless animations are
listed too, to show where the time goes; when the page runs endless animations, a second window
with them paused shows what the rest of the application costs."""

import os
import sys
import time

from engine_phone import Phone, descendants
from startup import stat_fields

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
SETTLE_SECONDS = 5


def cpu_ticks(pid):
    """utime + stime of the process (all its threads), in clock ticks; None once it has gone."""
    try:
        fields = stat_fields(pid)[1]
    except (FileNotFoundError, ProcessLookupError):
        return None
    return int(fields[11]) + int(fields[12])


def thread_ticks(pid):
    """{(tid, thread name): utime + stime} of every thread of the process."""
    found = {}
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except FileNotFoundError:
        return found
    for tid in tids:
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                text = f.read()
        except (FileNotFoundError, ProcessLookupError):
            continue
        fields = text[text.rindex(")") + 2:].split()
        found[(tid, text[text.index("(") + 1:text.rindex(")")])] = int(fields[11]) + int(fields[12])
    return found


# The page's running animations that never end: each keeps the web view painting.
ENDLESS_ANIMATIONS = """return document.getAnimations().filter((a) => a.playState === 'running' && a.effect
    && a.effect.getTiming().iterations === Infinity).map((a) => {
      const t = a.effect.target;
      return (a.animationName || a.id || 'animation') + ' on ' + (t ? t.tagName.toLowerCase()
        + (t.id ? '#' + t.id : '') + (t.className && typeof t.className === 'string' ? '.' + t.className.split(' ').join('.') : '') : '?');
    });"""


PAUSE_ENDLESS_ANIMATIONS = """document.getAnimations().filter((a) => a.playState === 'running' && a.effect
    && a.effect.getTiming().iterations === Infinity).forEach((a) => a.pause());"""


def measure(processes, seconds):
    """Prints the CPU time each process (and each busy thread) used over the window."""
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
        for key, ticks in sorted(threads_after[pid].items(), key=lambda kv: kv[0][0]):
            share = 100 * (ticks - threads_before[pid].get(key, 0)) / CLOCK_TICKS / wall
            if share >= 0.5:
                print("      thread %-8s %-18s %6.3f %% of one core" % (key[0], key[1], share))
    print("  all %d processes over %.1f s: %.3f s CPU, %.3f %% of one core"
          % (len(processes), wall, total, 100 * total / wall))


def main(seconds):
    phone = Phone()
    try:
        phone.sign_in()
        time.sleep(SETTLE_SECONDS)
        app = phone.app_pid()
        processes = [(app, "varnok-phone")] + descendants(app)
        animations = phone.s.js(ENDLESS_ANIMATIONS)
        print("signed in as 1001; endless animations in the page: %s" % (", ".join(animations) or "none"))
        print("idle, as the user sees it:")
        measure(processes, seconds)
        if animations:
            # The same window again without the page's repainting, to show what the rest costs.
            phone.s.js(PAUSE_ENDLESS_ANIMATIONS)
            print("idle, the endless animations paused:")
            measure(processes, seconds)
        print("registration at the end: %r" % phone.s.js("return VNApp.registrationState"))
    finally:
        phone.close()


if __name__ == "__main__":
    main(float(sys.argv[1]) if len(sys.argv) > 1 else 60)
