"""Other commands' waits while the device list is read (see device_list_latency.sh)."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "shell"))

import shell_e2e as e2e  # noqa: E402

# A desktop's worth of devices beside the session's null sink: a headset, a dock, a webcam's mic.
DEVICES = [("module-null-sink", "sink_name=bench_sink_%d" % i) for i in range(3)] + \
          [("module-null-source", "source_name=bench_source_%d" % i) for i in range(3)]

# The list (when asked for) is sent first; the wait is from sending the other command to its answer.
SCRIPT = """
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

CASES = [
    ("version query", "version"),
    ("cmd_set_always_on_top (window)", "on_top"),
    ("cmd_hangup (engine, no call)", "hangup"),
]


def main(rounds):
    os.environ.setdefault("VARNOK_SIP_HOST", "127.0.0.1")
    modules = [subprocess.run(["pactl", "load-module", *m], check=True, capture_output=True, text=True).stdout.strip()
               for m in DEVICES]
    app = e2e.App(e2e.Home())
    try:
        app.s.settle("VN.listAudioDevices()")  # the engine is up
        for label, other in CASES:
            alone = app.s.run(SCRIPT, other, False, rounds)[0]
            during, lists = app.s.run(SCRIPT, other, True, rounds)
            # The page clock counts whole milliseconds: an idle wait reads as 0 or 1.
            anchor = max(alone[len(alone) // 2], 1.0)
            median = during[len(during) // 2]
            print("%-32s alone %5.1f ms | during a list: median %5.1f ms, worst %5.1f ms, ratio %5.1f"
                  " | the list %5.1f ms  (%d rounds)"
                  % (label, alone[len(alone) // 2], median, during[-1], median / anchor, lists[len(lists) // 2],
                     rounds))
    finally:
        app.close()
        for module in modules:
            subprocess.run(["pactl", "unload-module", module], check=False)


if __name__ == "__main__":
    main(int(sys.argv[1]))
