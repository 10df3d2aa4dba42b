"""Times page command round trips in the real window (see dispatch_roundtrip.sh)."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "shell"))

import shell_e2e as e2e  # noqa: E402

# Each call is awaited before the next. The page clock is coarse (about 1 ms), so calls are timed
# in groups of GROUP and each sample is a group's mean; median and p99 are over the samples.
GROUP = 10
SCRIPT = """
const [name, args, calls, group, done] = arguments;
const samples = [];
let t0 = performance.now();
const one = (i) => {
  if (i > 0 && i % group === 0) {
    const t = performance.now();
    samples.push((t - t0) / group);
    t0 = t;
  }
  if (i === calls) { samples.sort((a, b) => a - b); return done(samples); }
  const next = () => one(i + 1);
  __VN_SHELL__.core.invoke(name, args).then(next, next);
};
one(0);
"""

CASES = [
    ("unknown name (bridge only)", "cmd_none", {}),
    ("at once: cmd_set_mini with a bad argument", "cmd_set_mini", {"on": 1}),
    ("at once: cmd_hangup", "cmd_hangup", {}),
    ("task: cmd_get_history", "cmd_get_history", {}),
]


def main(calls):
    app = e2e.App(e2e.Home())
    try:
        for label, name, args in CASES:
            times = app.s.run(SCRIPT, name, args, calls, GROUP)
            median = times[len(times) // 2]
            p99 = times[min(len(times) - 1, int(len(times) * 0.99))]
            print("%-44s median %.3f ms  p99 %.3f ms  (%d calls, means of %d)" % (label, median, p99, calls, GROUP))
    finally:
        app.close()


if __name__ == "__main__":
    main(int(sys.argv[1]))
