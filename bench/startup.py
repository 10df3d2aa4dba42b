"""Runs the application several times under WebKitWebDriver, each run after one of a bare WebKitGTK
window with the same rendering policy (bare_webview_bench, the anchor), and prints, per run and as
medians, the time from process start to DOMContentLoaded and the PSS of the processes after load,
and the ratio of the application's median to the anchor's."""

import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "shell"))
import webdriver as wd  # noqa: E402

APP = os.environ["VN_APP"]
ANCHOR = os.environ.get("VN_BARE_WEBVIEW")
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def stat_fields(pid):
    with open("/proc/%d/stat" % pid) as f:
        text = f.read()
    # The command name may hold spaces; the fields after it are plain numbers.
    name = text[text.index("(") + 1:text.rindex(")")]
    return name, text[text.rindex(")") + 2:].split()


def children():
    tree = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                name, fields = stat_fields(int(entry))
            except (FileNotFoundError, ProcessLookupError, ValueError):
                continue
            tree.setdefault(int(fields[1]), []).append((int(entry), name))
    return tree


def descendants(root):
    tree, found, todo = children(), [], [root]
    while todo:
        pid = todo.pop()
        for child, name in tree.get(pid, []):
            found.append((child, name))
            todo.append(child)
    return found


def start_epoch(pid):
    """The process's start as Unix time (10 ms resolution)."""
    boot = time.time() - time.clock_gettime(time.CLOCK_BOOTTIME)
    return boot + int(stat_fields(pid)[1][19]) / CLOCK_TICKS


def pss_kib(pid):
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError, PermissionError):
        pass
    return 0


def one_run(home, port_range, binary=APP):
    os.environ.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                      XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=os.path.join(home, "cache"))
    driver = wd.Driver(port_range, os.path.join(home, "webdriver.log"))
    try:
        session = driver.session(binary, ["--automation"])
        session.wait_for("document.readyState === 'complete'")
        loaded = session.js("const nav = performance.getEntriesByType('navigation')[0];"
                            "return performance.timeOrigin + nav.domContentLoadedEventStart;") / 1000.0
        own = os.path.basename(binary)[:15]  # the kernel keeps 15 characters of the name
        apps = [pid for pid, name in descendants(driver.proc.pid) if name == own]
        if not apps:
            raise RuntimeError("the application process was not found")
        app = apps[0]
        time.sleep(1.0)  # let the page settle before measuring memory
        processes = [(app, own)] + descendants(app)
        memory = {name: pss_kib(pid) for pid, name in processes}
        seconds = loaded - start_epoch(app)
        session.delete()
        return seconds, sum(memory.values()) / 1024.0, memory
    finally:
        driver.stop()


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    home = tempfile.mkdtemp(prefix="vn-bench-")  # one profile for all runs: the first is a cold start
    kinds = [("anchor", ANCHOR)] if ANCHOR else []
    kinds.append(("application", APP))
    times = {kind: [] for kind, _ in kinds}
    memories = {kind: [] for kind, _ in kinds}
    for i in range(runs):
        for kind, binary in kinds:
            seconds, mib, memory = one_run(home, (47400, 47500), binary)
            times[kind].append(seconds)
            memories[kind].append(mib)
            detail = ", ".join("%s %.0f MiB" % (name, kib / 1024.0) for name, kib in memory.items())
            print("run %d %-11s start -> DOMContentLoaded %.3f s, PSS %.0f MiB (%s)"
                  % (i + 1, kind + ":", seconds, mib, detail))
    for kind, _ in kinds:
        print("median over %d runs, %-11s start -> DOMContentLoaded %.3f s, PSS after load %.0f MiB"
              % (runs, kind + ":", statistics.median(times[kind]), statistics.median(memories[kind])))
    if ANCHOR:
        print("start -> DOMContentLoaded: anchor %.3f s, application %.3f s, ratio %.2f"
              % (statistics.median(times["anchor"]), statistics.median(times["application"]),
                 statistics.median(times["application"]) / statistics.median(times["anchor"])))


if __name__ == "__main__":
    main()
