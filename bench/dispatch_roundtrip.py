"""Times page command round trips in the real window, signed in and idle on the keypad, against a
bare WebKitGTK window whose message handler answers at once (bare_webview_bench), in the same run:
the two windows stay open side by side and are timed in turns (see dispatch_roundtrip.sh)."""

import os
import sys
import tempfile

from engine_phone import Phone

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "shell"))
import webdriver as wd  # noqa: E402

ANCHOR = os.environ["VN_BARE_WEBVIEW"]
TURNS = 4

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
  if (i === calls) return done(samples);
  const next = () => one(i + 1);
  __VN_SHELL__.core.invoke(name, args).then(next, next);
};
one(0);
"""

CASES = [
    ("unknown name (bridge only)", "cmd_none", {}),
    ("at once: cmd_set_mini with a bad argument", "cmd_set_mini", {"on": 1}),
    ("at once: cmd_hangup (no call)", "cmd_hangup", {}),
    ("task: cmd_get_history", "cmd_get_history", {}),
]


def quantiles(samples):
    samples = sorted(samples)
    return samples[len(samples) // 2], samples[min(len(samples) - 1, int(len(samples) * 0.99))]


def main(calls):
    per_turn = max(GROUP, calls // TURNS // GROUP * GROUP)
    driver = wd.Driver((48100, 48200), os.path.join(tempfile.gettempdir(), "vn-bench-anchor-webdriver.log"))
    phone = None
    try:
        bare = driver.session(ANCHOR, ["--automation"])
        bare.wait_for("document.readyState === 'complete' && window.__VN_SHELL__")
        phone = Phone()
        phone.sign_in()
        anchor_samples, app_samples = [], {name: [] for _, name, _ in CASES}
        for _ in range(TURNS):
            anchor_samples += bare.run(SCRIPT, "cmd_none", {}, per_turn, GROUP)
            for _, name, args in CASES:
                app_samples[name] += phone.s.run(SCRIPT, name, args, per_turn, GROUP)
        state = phone.s.js("return VNApp.registrationState")
        print("application signed in and idle on the keypad (registration %r); %d calls a case in %d turns,"
              " each sample the mean of %d" % (state, per_turn * TURNS, TURNS, GROUP))
        a50, a99 = quantiles(anchor_samples)
        print("%-44s median %.3f ms  p99 %.3f ms" % ("anchor: bare WebKitGTK handler", a50, a99))
        for label, name, _ in CASES:
            m50, m99 = quantiles(app_samples[name])
            print("%-44s median %.3f ms  p99 %.3f ms  ratio to the anchor %.2f / %.2f"
                  % (label, m50, m99, m50 / a50, m99 / a99))
    finally:
        if phone:
            phone.close()
        driver.stop()


if __name__ == "__main__":
    main(int(sys.argv[1]))
