#!/usr/bin/env python3
"""What WebDriver starts in place of the application, so that a test learns how it ended.

    watched_app.py RUN_DIR APP [ARGS...]   runs APP in RUN_DIR (its working folder, so that a
                                           core dump lands there) and records its PID and its
                                           end (exit code or signal); its standard error goes on
                                           to ours and is kept in RUN_DIR/stderr, and the
                                           AddressSanitizer's reports go to RUN_DIR/sanitizer.<pid>;
                                           with VN_APP_MEMCHECK=1 it runs under valgrind's memcheck,
                                           whose log goes to RUN_DIR/memcheck.<pid>
    watched_app.py --report WATCH_DIR      prints every run under WATCH_DIR that died by a signal
                                           (the signal's name, then the crashing thread's
                                           backtrace read from the core with gdb) or wrote a
                                           sanitizer or memcheck report; exits 1 when there is one

The application dies with this program: when WebDriver kills it at the session's end, the
application is killed too, as it was before there was a wrapper.
"""

import ctypes
import glob
import json
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import threading

PR_SET_PDEATHSIG = 1
# The application runs some ten times slower under memcheck: a test's waits on it stretch as much.
WAIT_SCALE = 10 if os.environ.get("VN_APP_MEMCHECK") == "1" else 1


def new_run(watch_dir):
    """A fresh run folder under the watch folder."""
    return tempfile.mkdtemp(prefix="app-", dir=watch_dir)


def read_json(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def pid(run):
    """The application's PID, once it has started."""
    value = read_json(os.path.join(run, "pid"))
    return value if isinstance(value, int) else None


def end(run):
    """How the application ended: {"code": n} or {"signal": n}; None while it runs."""
    return read_json(os.path.join(run, "end"))


def running(run):
    """True while the application runs: it has started and no end is recorded."""
    p = pid(run)
    if p is None or end(run) is not None:
        return False
    try:
        os.kill(p, 0)
    except OSError:
        return False
    return True


def signal_text(number):
    try:
        return "%s (%s)" % (signal.Signals(number).name, signal.strsignal(number))
    except ValueError:
        return "signal %d" % number


def is_elf(path):
    try:
        with open(path, "rb") as f:
            return f.read(4) == b"\x7fELF"
    except OSError:
        return False


def backtrace(app, core):
    """The crashing thread's backtrace (the core's current thread is the one the signal hit)."""
    # A wrapper script in front of the application is no program gdb can read.
    program = [app] if is_elf(app) else []
    try:
        out = subprocess.run(["gdb", "-batch", "-nx", "-ex", "set pagination off", "-ex", "bt", *program, core],
                             capture_output=True, text=True, timeout=120)
    except (OSError, subprocess.TimeoutExpired) as e:
        return "gdb could not read %s: %s" % (core, e)
    lines = []
    for line in out.stdout.splitlines():
        # gdb shows the crashing frame once on loading the core, and again as the first of the trace.
        if (line.startswith("#") or "signal" in line) and line not in lines[-1:]:
            lines.append(line)
    return "\n".join(lines) or out.stdout + out.stderr


def undefined_behaviour(run):
    """The UndefinedBehaviorSanitizer's report, which it writes to standard error only."""
    try:
        with open(os.path.join(run, "stderr"), errors="replace") as f:
            text = f.read()
    except OSError:
        return None
    at = text.find(": runtime error: ")
    if at < 0:
        return None
    start = text.rfind("\n", 0, at) + 1
    return "\n".join(text[start:].splitlines()[:40])


# What memcheck reports as a fault of memory use (reads of uninitialised values are left out: the
# SIP engine's own offer/answer code makes them, harmlessly, on every incoming call).
MEMCHECK_FAULT = re.compile(r"(Invalid (read|write|free)|Mismatched free|Source and destination overlap)")
MEMCHECK_LINE = re.compile(r"^==[0-9:. ]+== ?(.*)$")


def memory_faults(report):
    """The first faults in a memcheck log, each with its stacks (access, free, allocation)."""
    try:
        with open(report, errors="replace") as f:
            lines = [m.group(1) for m in map(MEMCHECK_LINE.match, f.read().splitlines()) if m]
    except OSError:
        return None
    blocks, block = [], None
    for line in lines:
        if block is None and MEMCHECK_FAULT.match(line):
            block = [line]
        elif block is not None:
            if not line:
                blocks.append("\n".join(block))
                block = None
            else:
                block.append(line)
    return "\n\n".join(blocks[:3]) or None


def failure(run):
    """What went wrong in a run: the signal that ended it with its backtrace, and the sanitizer
    reports it wrote; None when nothing did."""
    parts = []
    ended = end(run) or {}
    info = read_json(os.path.join(run, "app")) or {}
    if "signal" in ended and not ended.get("sent"):
        parts.append("the application (pid %s) died by signal %s" % (pid(run), signal_text(ended["signal"])))
        cores = sorted(glob.glob(os.path.join(run, "core*")))
        if cores:
            parts.append("backtrace of the crashing thread:\n" + backtrace(info.get("app", ""), cores[-1]))
        else:
            parts.append("(no core file was written)")
    for report in sorted(glob.glob(os.path.join(run, "sanitizer.*"))):
        with open(report, errors="replace") as f:
            parts.append("AddressSanitizer report %s:\n%s" % (report, f.read()))
    for report in sorted(glob.glob(os.path.join(run, "memcheck.*"))):
        faults = memory_faults(report)
        if faults:
            parts.append("memcheck report %s:\n%s" % (report, faults))
    ub = undefined_behaviour(run)
    if ub:
        parts.append("UndefinedBehaviorSanitizer report:\n" + ub)
    return "\n".join(parts) or None


def report(watch_dir):
    found = False
    for run in sorted(glob.glob(os.path.join(watch_dir, "app-*"))):
        text = failure(run)
        if text:
            found = True
            print("=== %s\n%s" % (run, text), file=sys.stderr)
    return 1 if found else 0


def write_json(path, value):
    with open(path + ".part", "w") as f:
        json.dump(value, f)
    os.replace(path + ".part", path)


def watch(run, argv):
    # In a sanitized build, the first error ends the application with SIGABRT after its report;
    # the exit-time leak check stays out (the toolkit's own objects live until the process ends).
    os.environ["ASAN_OPTIONS"] = "log_path=%s:detect_leaks=0:abort_on_error=1" % os.path.join(run, "sanitizer")
    os.environ["UBSAN_OPTIONS"] = "halt_on_error=1:abort_on_error=1:print_stacktrace=1"
    write_json(os.path.join(run, "app"), {"app": os.path.abspath(argv[0])})
    if os.environ.get("VN_APP_MEMCHECK") == "1":
        # The script engine's allocator hands its blocks to the C library's, so that memcheck
        # sees them too.
        os.environ["Malloc"] = "1"
        argv = ["valgrind", "--error-limit=no", "--num-callers=40", "--time-stamp=yes",
                "--suppressions=" + os.path.join(os.path.dirname(os.path.abspath(__file__)), "memcheck.supp"),
                "--log-file=" + os.path.join(run, "memcheck.%p"), *argv]

    def child_setup():
        resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)

    proc = subprocess.Popen(argv, cwd=run, preexec_fn=child_setup, stderr=subprocess.PIPE)
    write_json(os.path.join(run, "pid"), proc.pid)

    def copy_stderr():
        with open(os.path.join(run, "stderr"), "wb") as kept:
            for chunk in iter(lambda: proc.stderr.read1(65536), b""):
                sys.stderr.buffer.write(chunk)
                sys.stderr.buffer.flush()
                kept.write(chunk)
                kept.flush()

    copier = threading.Thread(target=copy_stderr)
    copier.start()
    # A signal sent to this program is passed on; an end by it is no failure of the application.
    sent = set()

    def pass_on(number, _frame):
        sent.add(number)
        proc.send_signal(number)

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, pass_on)
    code = proc.wait()
    copier.join()
    write_json(os.path.join(run, "end"), {"code": code} if code >= 0 else {"signal": -code, "sent": -code in sent})
    return 128 - code if code < 0 else code


if __name__ == "__main__":
    if sys.argv[1] == "--report":
        sys.exit(report(sys.argv[2]))
    sys.exit(watch(sys.argv[1], sys.argv[2:]))
