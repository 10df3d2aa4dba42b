"""Version-query waits while hostile arguments are in flight (see hostile_args_latency.sh)."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "shell"))

import shell_e2e as e2e  # noqa: E402

# The hostile call is sent first (its arguments are built and written beforehand, outside the
# timing); the wait is from sending the query to its answer.
SCRIPT = """
const [name, make, rounds, done] = arguments;
const args = {
  none: () => undefined,
  text10: () => ({ on: 'x'.repeat(10 << 20), address: 'y'.repeat(10 << 20) }),
  address1: () => ({ address: 'sip:' + 'a'.repeat(1 << 20) }),
  deep: () => { let v = 1; for (let i = 0; i < 30000; i++) v = { v }; return v; },
}[make];
const waits = [];
const one = (i) => {
  if (i === rounds) { waits.sort((a, b) => a - b); return done(waits); }
  const a = args();
  const hostile = name ? __VN_SHELL__.core.invoke(name, a).catch(() => null) : Promise.resolve();
  const t0 = performance.now();
  const version = __VN_SHELL__.app.getVersion().then(() => waits.push(performance.now() - t0));
  Promise.all([hostile, version]).then(() => one(i + 1));
};
one(0);
"""

CASES = [
    ("idle bridge (anchor)", None, "none"),
    ("at once: cmd_set_mini, two 10 MB texts", "cmd_set_mini", "text10"),
    ("at once: cmd_call, 1 MB address", "cmd_call", "address1"),
    ("task: cmd_log_call, two 10 MB texts", "cmd_log_call", "text10"),
    ("at once: cmd_hangup, 30,000 deep", "cmd_hangup", "deep"),
]


def main(rounds):
    os.environ.setdefault("VARNOK_SIP_HOST", "127.0.0.1")
    app = e2e.App(e2e.Home())
    try:
        anchor = None
        for label, name, make in CASES:
            waits = app.s.run(SCRIPT, name, make, rounds)
            median = waits[len(waits) // 2]
            # The page clock counts whole milliseconds: an idle wait reads as 0 or 1.
            anchor = anchor or max(median, 1.0)
            print("%-42s median %7.1f ms  worst %7.1f ms  ratio to idle %6.1f  (%d rounds)"
                  % (label, median, waits[-1], median / anchor, rounds))
    finally:
        app.close()


if __name__ == "__main__":
    main(int(sys.argv[1]))
