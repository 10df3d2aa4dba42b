"""Memory over many calls (see call_soak.sh). The application, signed in as 1001, makes N calls
through its page: every fifth comes from 1002 and is accepted, the others go to 2000, every tenth
is held and resumed, each talks 1 s; the page's own hub, screens, tones and history writes run as
in use. The RSS and anonymous memory of the application, web and network processes are sampled
every 25 calls; after the warm-up their growth per 100 calls is fitted by least squares. Anchors,
measured in the same run: the bare engine (bare_engine_bench soak) making the same calls, and the
same page signed in and left idle for the same time, driven by the same number of scripts."""

import os
import socket
import subprocess
import sys
import time

from engine_phone import Phone
from startup import descendants

SAMPLE_EVERY = 25
WARMUP = 50
TALK_MS = 1000

CALL = r"""
const [kind, hold, talk, done] = arguments;
const S = __VN_SHELL__;
if (!window.__vnSoak) {
  window.__vnSoak = {want: null};
  window.__vnSoak.listening = S.event.listen('linphone:event', (e) => window.__vnSoak.want?.(e.payload || {}));
}
const soak = window.__vnSoak;
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
// Resolves at the next call event in `state`; armed before the command that leads to it.
const until = (state) => new Promise((resolve, reject) => {
  const timer = setTimeout(() => { soak.want = null; reject(new Error('no "' + state + '" within 15 s')); }, 15000);
  soak.want = (p) => {
    if (p.type !== 'CallState' || p.state !== state) return;
    clearTimeout(timer);
    soak.want = null;
    resolve();
  };
});
const step = async (state, cmd, args) => {
  const reached = until(state);
  await S.core.invoke(cmd, args);
  await reached;
};
(async () => {
  await soak.listening;
  if (kind === 'idle') return pause(talk);
  if (kind === 'in') {
    if (VNApp.activeCall?.state !== 'incoming') await until('incoming');
    await step('running', 'cmd_accept', {});
  } else {
    await step('running', 'cmd_call', {address: 'sip:2000@localhost'});
  }
  await pause(talk);
  if (hold) {
    await step('paused', 'cmd_hold', {});
    await step('running', 'cmd_resume', {});
  }
  await step('released', 'cmd_hangup', {});
})().then(() => done(['ok']), (e) => done(['err', String(e)]));
"""


def memory_kib(pid):
    fields = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "RssAnon"):
                fields[key] = int(value.split()[0])
    return fields["VmRSS"], fields["RssAnon"]


def fit(points):
    """Least-squares slope (per 100 calls) and r² of [(calls, value)]."""
    n = len(points)
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    sxx = sum((x - mx) ** 2 for x, _ in points)
    sxy = sum((x - mx) * (y - my) for x, y in points)
    syy = sum((y - my) ** 2 for _, y in points)
    slope = sxy / sxx if sxx else 0.0
    r2 = sxy * sxy / (sxx * syy) if sxx and syy else float("nan")
    return slope * 100, r2


class Series:
    """Samples of one process: calls -> (RSS, anon) in MiB."""

    def __init__(self, label):
        self.label = label
        self.samples = []

    def add(self, calls, rss_kib, anon_kib):
        self.samples.append((calls, rss_kib / 1024, anon_kib / 1024))

    def growth(self, warmup):
        kept = [s for s in self.samples if s[0] >= warmup]
        rss, rss_r2 = fit([(c, r) for c, r, _ in kept])
        anon, anon_r2 = fit([(c, a) for c, _, a in kept])
        return kept, rss, anon, rss_r2, anon_r2

    def report(self, warmup):
        kept, rss, anon, _, anon_r2 = self.growth(warmup)
        print("%-40s RSS %7.1f -> %7.1f MiB (calls %d -> %d); per 100 calls: RSS %+6.2f MiB, anon %+6.2f MiB"
              " (r² %.2f)" % (self.label, kept[0][1], kept[-1][1], kept[0][0], kept[-1][0], rss, anon, anon_r2))
        return anon


def signed_in(phone):
    """Waits for the saved account's registration (a later start), or signs in with the form."""
    try:
        phone.s.wait_for("VNApp.registrationState === 'ok'", 15)
    except AssertionError:
        phone.sign_in()


def tell_peer_1002(command):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.sendto((command + "\n").encode(), ("127.0.0.1", 5555))


def drive(calls, kind_of, talk_ms):
    """Runs the page's rounds in the real application; returns its series and the time taken."""
    phone = Phone()
    try:
        signed_in(phone)
        app = phone.app_pid()
        processes = [(app, "application")] + [
            (pid, "web process" if name.startswith("WebKitWebProc") else "network process")
            for pid, name in descendants(app) if name.startswith(("WebKitWebProc", "WebKitNetworkPr"))]
        series = {label: Series(label) for _, label in processes}
        started = time.monotonic()
        for i in range(calls):
            kind = kind_of(i)
            if kind == "in":
                tell_peer_1002("/dial sip:1001@127.0.0.1")
            try:
                result = phone.s.run(CALL, kind, i % 10 == 9, talk_ms)
            except Exception as e:
                alive = os.path.exists("/proc/%d" % app)
                raise SystemExit("FAILED: round %d (%s): %s (the application %s)"
                                 % (i + 1, kind, e, "is running" if alive else "has ended")) from e
            if result[0] != "ok":
                raise SystemExit("FAILED: round %d (%s): %s" % (i + 1, kind, result[1]))
            if (i + 1) % SAMPLE_EVERY == 0:
                for pid, label in processes:
                    series[label].add(i + 1, *memory_kib(pid))
        return series, time.monotonic() - started
    finally:
        phone.close()


def bare_engine(calls):
    run = subprocess.Popen([os.environ["VN_BARE_ENGINE"], os.environ["VN_SIP_RUN"], "soak", str(calls)],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    out, err = run.communicate()
    if run.returncode != 0:
        sys.stderr.write(err[-4000:])
        raise SystemExit("FAILED: the bare engine's calls (exit %d)" % run.returncode)
    series = Series("anchor: bare engine, same calls")
    for line in out.splitlines():
        if line.startswith("sample "):
            _, done, rss, anon = line.split()
            series.add(int(done), int(rss), int(anon))
    return series


def main(calls):
    sys.stdout.reconfigure(line_buffering=True)  # each figure shows as soon as it is printed, also into a file
    warmup = min(WARMUP, max(SAMPLE_EVERY, (calls // 3) // SAMPLE_EVERY * SAMPLE_EVERY))
    if calls < warmup + 2 * SAMPLE_EVERY:
        raise SystemExit("use at least %d calls" % (warmup + 2 * SAMPLE_EVERY))
    print("%d calls (every 5th from 1002, every 10th held and resumed, %d ms of talk each), sampled every %d, "
          "fitted after %d" % (calls, TALK_MS, SAMPLE_EVERY, warmup))
    # Each part's figures are printed as soon as it has run.
    engine = bare_engine(calls).report(warmup)
    app, seconds = drive(calls, lambda i: "in" if i % 5 == 4 else "out", TALK_MS)
    print("calls took %.0f s (%.2f s each)" % (seconds, seconds / calls))
    growth = {label: s.report(warmup) for label, s in app.items()}
    # The idle page: as many scripts as calls, each lasting the mean time of one call.
    idle, _ = drive(calls, lambda i: "idle", int(1000 * seconds / calls))
    idle["web process"].label = "anchor: idle page, web process"
    idle["application"].label = "anchor: idle page, application"
    web_idle = idle["web process"].report(warmup)
    idle["application"].report(warmup)
    for what, value, anchor in (("web process against the idle page", growth["web process"], web_idle),
                                ("application against the bare engine", growth["application"], engine)):
        ratio = value / anchor if abs(anchor) > 1e-9 else float("inf")
        print("%-40s anon per 100 calls %+6.2f MiB vs %+6.2f MiB: difference %+6.2f MiB, ratio %.2f (goal: "
              "difference within 0.5 MiB)" % (what, value, anchor, value - anchor, ratio))


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 300)
