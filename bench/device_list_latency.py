"""The window thread's time in device work (see device_list_latency.sh)."""

import os
import select
import signal
import socket
import subprocess
import sys
import threading
import time

from engine_phone import Phone

# A desktop's worth of devices beside the services' null devices: a headset, a dock, a webcam's mic.
DEVICES = [("module-null-sink", "sink_name=bench_sink_%d" % i) for i in range(3)] + \
          [("module-null-source", "source_name=bench_source_%d" % i) for i in range(3)]

# The list (when asked for) is sent first; the wait is from sending the other command to its answer.
DURING_LIST = """
const [other, withList, rounds, done] = arguments;
const send = {
  version: () => __VN_SHELL__.app.getVersion(),
  on_top: () => __VN_SHELL__.core.invoke('cmd_set_always_on_top', { on: false }),
  hangup: () => __VN_SHELL__.core.invoke('cmd_hangup'),
}[other];
const waits = [], lists = [];
const one = (i) => {
  if (i === rounds) {
    waits.sort((a, b) => a - b);
    lists.sort((a, b) => a - b);
    return done([waits, lists]);
  }
  const tl = performance.now();
  const list = withList ? __VN_SHELL__.core.invoke('cmd_list_audio_devices').then(() => lists.push(performance.now() - tl))
                        : Promise.resolve();
  const t0 = performance.now();
  const answer = send().then(() => waits.push(performance.now() - t0));
  Promise.all([list, answer]).then(() => one(i + 1));
};
one(0);
"""

LIST_CASES = [
    ("version query", "version"),
    ("cmd_set_always_on_top (window)", "on_top"),
    ("cmd_hangup (engine, no call)", "hangup"),
]

# What the call scripts share: the page's call states awaited one at a time, a command timed.
CALL_PRELUDE = r"""
const done = arguments[arguments.length - 1];
const S = __VN_SHELL__;
if (!window.__vnBench) {
  window.__vnBench = {want: null};
  window.__vnBench.listening = S.event.listen('linphone:event', (e) => window.__vnBench.want?.(e.payload || {}));
}
const bench = window.__vnBench;
const until = (state) => new Promise((resolve, reject) => {
  const timer = setTimeout(() => { bench.want = null; reject(new Error('no "' + state + '" within 15 s')); }, 15000);
  bench.want = (p) => {
    if (p.type !== 'CallState' || p.state !== state) return;
    clearTimeout(timer);
    bench.want = null;
    resolve();
  };
});
const timed = async (cmd, args) => {
  const t0 = performance.now();
  await S.core.invoke(cmd, args);
  return performance.now() - t0;
};
const finish = (work) => work.then((r) => done(['ok', r]), (e) => done(['err', String(e)]));
"""

# One call, out (to the services' answering peer 2000) or in (from 1002, told to dial before): the
# answer time of the command that starts or answers it and of a window command sent just before
# it, then half a second of talk and the call ended and released.
ONE_CALL = CALL_PRELUDE + r"""
const kind = arguments[0];
finish((async () => {
  await bench.listening;
  if (kind === 'in' && VNApp.activeCall?.state !== 'incoming') await until('incoming');
  const anchor = await timed('cmd_set_always_on_top', {on: false});
  const running = until('running');
  const took = kind === 'in' ? await timed('cmd_accept', {}) : await timed('cmd_call', {address: 'sip:2000@localhost'});
  await running;
  await new Promise((r) => setTimeout(r, 500));  // a moment of talk, as a short call has
  const released = until('released');
  await S.core.invoke('cmd_hangup', {});
  await released;
  return [anchor, took];
})());
"""

# The call from 1002 ringing, once it does.
RINGING = CALL_PRELUDE + r"""
finish((async () => {
  await bench.listening;
  if (VNApp.activeCall?.state !== 'incoming') await until('incoming');
})());
"""

# The ringing call answered (then hung up) or declined: the answer time of the command.
ON_RINGING = CALL_PRELUDE + r"""
const command = arguments[0];
finish((async () => {
  if (command === 'cmd_hangup') {
    const released = until('released');
    const took = await timed(command, {});
    await released;
    return took;
  }
  const running = until('running');
  const took = await timed(command, {});
  await running;
  const released = until('released');
  await S.core.invoke('cmd_hangup', {});
  await released;
  return took;
})());
"""

# A device plugged in while a call rings: cmd_accept right behind it, and cmd_hangup (declining)
# right behind it with the sound server stopped for STALL seconds from just after it, as a server
# that hangs; each against the same command with no change.
RINGING_CASES = [
    ("cmd_accept", "cmd_accept", 0.0),
    ("cmd_hangup (declining)", "cmd_hangup", 0.3),
]

def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def tell_peer_1002(command):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.sendto((command + "\n").encode(), ("127.0.0.1", 5555))


def during_list(phone, rounds):
    for label, other in LIST_CASES:
        alone = phone.s.run(DURING_LIST, other, False, rounds)[0]
        during, lists = phone.s.run(DURING_LIST, other, True, rounds)
        # The page clock counts whole milliseconds: an idle wait reads as 0 or 1.
        anchor = max(alone[len(alone) // 2], 1.0)
        print("%-32s alone %5.1f ms | during a list: median %5.1f ms, worst %5.1f ms, ratio %5.1f"
              " | the list %5.1f ms  (%d rounds)"
              % (label, alone[len(alone) // 2], median(during), during[-1], median(during) / anchor,
                 lists[len(lists) // 2], rounds))


def sound_server_pid():
    with open(os.path.join(os.environ["VN_SIP_RUN"], "pids", "pulseaudio.pid")) as f:
        return int(f.read())


def pactl(*args):
    return subprocess.run(["pactl", *args], check=True, capture_output=True, text=True).stdout.strip()


class StopOnPlug:
    """Stops (SIGSTOP) the sound server for `stall` seconds from the moment it tells its clients of
    a new sink, as seen by a client of its own: the application's watch hears of it at the same
    time, so the server stops as the application sets about taking the device in."""

    def __init__(self, stall):
        self.stall, self.pid = stall, sound_server_pid()
        self.events = subprocess.Popen(["stdbuf", "-oL", "pactl", "subscribe"], stdout=subprocess.PIPE, text=True)
        # Subscribed once a change of the default sink's volume is heard.
        while not select.select([self.events.stdout], [], [], 0)[0]:
            pactl("set-sink-volume", "@DEFAULT_SINK@", "100%")
            select.select([self.events.stdout], [], [], 0.1)
        self.events.stdout.readline()
        self.thread = threading.Thread(target=self._stop_on_plug)
        self.thread.start()

    def _stop_on_plug(self):
        for line in self.events.stdout:
            if "'new' on sink" in line:
                os.kill(self.pid, signal.SIGSTOP)
                time.sleep(self.stall)
                os.kill(self.pid, signal.SIGCONT)
                return

    def close(self):
        self.events.kill()
        self.thread.join()
        self.events.wait()


def on_ringing(phone, command, change, stall):
    """One call from 1002, answered or declined by `command` (with `change`, right behind a sink
    plugged in, the sound server stopped for `stall` seconds from then); its answer time."""
    tell_peer_1002("/dial sip:1001@127.0.0.1")
    rang = phone.s.run(RINGING)
    if rang[0] != "ok":
        raise SystemExit("FAILED: %s: %s" % (command, rang[1]))
    module, stop = None, None
    if change:
        stop = StopOnPlug(stall) if stall else None
        module = pactl("load-module", "module-null-sink", "sink_name=bench_plugged")
    try:
        result = phone.s.run(ON_RINGING, command)
    finally:
        if stop:
            stop.close()
    if module:
        pactl("unload-module", module)
        time.sleep(0.5)  # the unplugging taken in before the next call
    if result[0] != "ok":
        raise SystemExit("FAILED: %s: %s" % (command, result[1]))
    return result[1]


def ringing(phone, rounds):
    for label, command, stall in RINGING_CASES:
        alone = [on_ringing(phone, command, False, 0) for _ in range(rounds)]
        during = [on_ringing(phone, command, True, stall) for _ in range(rounds)]
        anchor = max(median(alone), 1.0)
        print("%-24s behind a device change%s: median %5.1f ms, worst %5.1f ms | with no change: median"
              " %5.1f ms | ratio %5.1f  (%d rounds)"
              % (label, ", the sound server stopped %d ms" % (stall * 1000) if stall else "", median(during),
                 max(during), median(alone), median(during) / anchor, rounds))


def calls(phone, rounds):
    for command, kind in (("cmd_call", "out"), ("cmd_accept", "in")):
        anchors, times = [], []
        for i in range(rounds):
            if kind == "in":
                tell_peer_1002("/dial sip:1001@127.0.0.1")
            result = phone.s.run(ONE_CALL, kind)
            if result[0] != "ok":
                raise SystemExit("FAILED: %s, round %d: %s" % (command, i + 1, result[1]))
            anchors.append(result[1][0])
            times.append(result[1][1])
        anchor = max(median(anchors), 1.0)
        print("%-12s median %5.1f ms, worst %5.1f ms | cmd_set_always_on_top (window, no engine work) median"
              " %5.1f ms | ratio %5.1f  (%d rounds)"
              % (command, median(times), max(times), median(anchors), median(times) / anchor, rounds))


def main(rounds):
    sys.stdout.reconfigure(line_buffering=True)
    phone = Phone()  # points this process's pactl at the services' PulseAudio too
    modules = [pactl("load-module", *m) for m in DEVICES]
    try:
        phone.sign_in()
        during_list(phone, rounds)
        calls(phone, max(3, rounds // 3))
        ringing(phone, max(3, rounds // 3))
    finally:
        phone.close()
        for module in modules:
            subprocess.run(["pactl", "unload-module", module], check=False)


if __name__ == "__main__":
    main(int(sys.argv[1]))
