"""Engine events as the page's listener receives them, in the real window (see
engine_page_latency.sh). Timed in the page with performance.now() (whole milliseconds here), from
each invoke: the command's promise settling (its round trip) and each listed event reaching a
listener. Registration rounds: cmd_register 1001 -> "progress", "ok"; cmd_unregister -> "cleared".
Call rounds (signed in): cmd_call 1002 -> "outgoing_init", "connected"; cmd_hangup -> "released".
No clock is shared with the native side, so the listener's latency is shown against the
command's own round trip. The anchor, a bare liblinphone program (bare_engine_bench) registering
1001 and calling 1002 on the same registrar, runs before the application in the same run; its
REGISTER -> ok and INVITE -> connected are set against the page's."""

import os
import re
import subprocess
import sys

from engine_phone import Phone

BATCH = 10  # rounds per script call, well inside WebDriver's script timeout
SCRIPT = """
const [kind, rounds, done] = arguments;
const S = __VN_SHELL__;
if (!window.__vnBench) {
  window.__vnBench = {want: null};
  window.__vnBench.listening = S.event.listen('linphone:event', (e) => {
    const t = performance.now();
    const p = e.payload || {};
    const want = window.__vnBench.want;
    if (want) want.note(p.state, t);
  });
}
const bench = window.__vnBench;
// Invokes one command; resolves once its promise has settled and each listed state has reached
// the listener, with the times (ms) from the invoke.
const step = (name, args, states) => new Promise((resolve, reject) => {
  const seen = {};
  let settled;
  const timer = setTimeout(() => reject(new Error(name + ': not all of ' + states.join('/') + ' within 15 s')), 15000);
  const finish = () => {
    if (settled === undefined || !states.every((s) => s in seen)) return;
    clearTimeout(timer);
    bench.want = null;
    resolve({settled, seen});
  };
  const t0 = performance.now();
  bench.want = {note: (state, t) => {
    if (states.includes(state) && !(state in seen)) { seen[state] = t - t0; finish(); }
  }};
  S.core.invoke(name, args).then(() => { settled = performance.now() - t0; finish(); },
                                 (err) => { clearTimeout(timer); reject(new Error(name + ': ' + err)); });
});
const account = {domain: 'localhost', extension: '1001', password: 'secret1001'};
const rounds_of = {
  registration: async () => {
    const reg = await step('cmd_register', account, ['progress', 'ok']);
    const unreg = await step('cmd_unregister', {}, ['cleared']);
    return {reg_settled: reg.settled, progress: reg.seen.progress, ok: reg.seen.ok,
            unreg_settled: unreg.settled, cleared: unreg.seen.cleared};
  },
  call: async () => {
    const call = await step('cmd_call', {address: 'sip:1002@localhost'}, ['outgoing_init', 'connected']);
    const hangup = await step('cmd_hangup', {}, ['released']);
    return {call_settled: call.settled, outgoing_init: call.seen.outgoing_init, connected: call.seen.connected,
            hangup_settled: hangup.settled, released: hangup.seen.released};
  },
};
(async () => {
  await bench.listening;
  if (kind === 'call' && VNApp.registrationState !== 'ok') await step('cmd_register', account, ['ok']);
  if (kind === 'registration' && VNApp.registrationState === 'ok') await step('cmd_unregister', {}, ['cleared']);
  const out = [];
  for (let i = 0; i < rounds; i++) out.push(await rounds_of[kind]());
  return out;
})().then((v) => done(['ok', v]), (e) => done(['err', String(e)]));
"""

FIGURES = {
    "registration": [
        ("cmd_register: invoke -> promise settled", lambda r: r["reg_settled"]),
        ("cmd_register: invoke -> listener \"progress\"", lambda r: r["progress"]),
        ("  \"progress\" at the listener after the answer", lambda r: r["progress"] - r["reg_settled"]),
        ("cmd_register: invoke -> listener \"ok\"", lambda r: r["ok"]),
        ("cmd_unregister: invoke -> promise settled", lambda r: r["unreg_settled"]),
        ("cmd_unregister: invoke -> listener \"cleared\"", lambda r: r["cleared"]),
    ],
    # The engine reports "outgoing_init" from inside cmd_call: that event and the answer leave
    # the native side together, so the gap between them is the event route's own cost.
    "call": [
        ("cmd_call 1002: invoke -> promise settled", lambda r: r["call_settled"]),
        ("cmd_call 1002: invoke -> listener \"outgoing_init\"", lambda r: r["outgoing_init"]),
        ("  \"outgoing_init\" at the listener after the answer", lambda r: r["outgoing_init"] - r["call_settled"]),
        ("cmd_call 1002: invoke -> listener \"connected\"", lambda r: r["connected"]),
        ("cmd_hangup: invoke -> promise settled", lambda r: r["hangup_settled"]),
        ("cmd_hangup: invoke -> listener \"released\"", lambda r: r["released"]),
    ],
}


def quantile(values, q):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * q))]


def anchor(rounds):
    """Runs the bare engine's call rounds; returns its (REGISTER -> ok, INVITE -> connected median)."""
    run = subprocess.run([os.environ["VN_BARE_ENGINE"], os.environ["VN_SIP_RUN"], "call", "sip:1002@localhost",
                          str(rounds)], capture_output=True, text=True)
    for line in run.stdout.splitlines():
        print("anchor: " + line)
    if run.returncode != 0:
        sys.stderr.write(run.stderr[-4000:])
        raise SystemExit("FAILED: the bare engine's calls (exit %d)" % run.returncode)
    registered = float(re.search(r"REGISTER -> ok +([0-9.]+) ms", run.stdout).group(1))
    connected = float(re.search(r"INVITE -> connected \S+ +median +([0-9.]+) ms", run.stdout).group(1))
    return registered, connected


def print_figures(kind, samples):
    figures = {}
    for label, figure in FIGURES[kind]:
        values = [figure(r) for r in samples]
        figures[label] = quantile(values, 0.5)
        print("%-54s median %7.3f ms  mean %7.3f  p99 %7.3f  min %7.3f  max %7.3f  (n=%d)"
              % (label, quantile(values, 0.5), sum(values) / len(values), quantile(values, 0.99), min(values),
                 max(values), len(values)))
    return figures


def main(rounds):
    bare_registered, bare_connected = anchor(rounds)
    phone = Phone()
    medians = {}
    try:
        for kind in ("registration", "call"):
            samples = []
            while len(samples) < rounds:
                result = phone.s.run(SCRIPT, kind, min(BATCH, rounds - len(samples)))
                if result[0] != "ok":
                    raise RuntimeError(result[1])
                samples += result[1]
            medians.update(print_figures(kind, samples))
            if kind == "registration":
                first_ok = samples[0]["ok"]
    finally:
        phone.close()
    ok = medians["cmd_register: invoke -> listener \"ok\""]
    connected = medians["cmd_call 1002: invoke -> listener \"connected\""]
    print("REGISTER -> ok, first registration (new TLS connection): anchor %.3f ms, page %.3f ms, extra %+.3f ms;"
          " page median over all rounds %.3f ms" % (bare_registered, first_ok, first_ok - bare_registered, ok))
    print("INVITE -> connected (1002): anchor median %.3f ms, page median %.3f ms, extra %+.3f ms, ratio %.2f"
          % (bare_connected, connected, connected - bare_connected, connected / bare_connected))


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 50)
