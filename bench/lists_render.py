"""Drawing cost of the history and contacts screens in the real application under WebKitWebDriver,
each against the same screen drawing an empty list in the same run, and the longest stretch the
page's main thread is blocked while it imports a 5 MB CSV file of 50,000 lines or a binary file,
against importing a one-line file. Prints medians over the runs and the ratios."""

import os
import random
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "shell"))
import shell_e2e as e2e  # noqa: E402

HISTORY_ROWS = 100
BOOK = [{"id": "1", "name": "Ann", "number": "100"}, {"id": "2", "name": "Bob", "number": "200"}]
CONTACTS = 5000
CSV_LINES = 50000
CSV_BYTES = 5 * 1024 * 1024

# Draws through the screens' own modules (the page's instances) and waits for the layout, in ms.
DRAW = """
const done = arguments[arguments.length - 1];
const [what, count] = [arguments[0], arguments[1]];
(async () => {
  const history = await import('./js/screens/history.js');
  const contacts = await import('./js/screens/contacts.js');
  const now = Math.floor(Date.now() / 1000);
  let draw;
  if (what === 'history') {
    VNApp.show('history');
    const rows = Array.from({ length: count }, (_, i) => ({ id: i, remote: 'sip:' + (1000 + i) + '@pbx.example.org',
      direction: i % 2 ? 'in' : 'out', duration: i * 7, timestamp: now - i * 5000 }));
    draw = () => history.renderHistory(rows);
  } else {
    VNApp.show('contacts');
    const book = Array.from({ length: count }, (_, i) => ({ id: String(1e12 + i), name: 'Contact ' + ((i * 7919) % count),
      number: '+1 555 ' + String(i).padStart(6, '0') }));
    localStorage.setItem('vn_contacts', JSON.stringify(book));
    draw = () => contacts.render();
  }
  // The rows drawn at once, then every row (the contacts list draws a large book in slices),
  // and the longest task in between, each with its layout.
  const list = document.getElementById(what + '-list');
  const rows = () => list.querySelectorAll('.history-item, .contact-item').length;
  const start = performance.now();
  draw();
  document.body.offsetHeight;
  const first = performance.now() - start;
  let longest = first, last = performance.now();
  const poll = () => {
    document.body.offsetHeight;
    const t = performance.now();
    longest = Math.max(longest, t - last);
    last = t;
    if (rows() < count) setTimeout(poll, 0);
    else done([first, t - start, longest]);
  };
  setTimeout(poll, 0);
})().catch((e) => done('error: ' + e));
"""

# Watches the main thread with a chain of zero-delay timers: the longest gap between two of them
# is the longest task that ran in between.
WATCH = """
window.__vnGap = { max: 0, last: performance.now(), on: true, lines: [] };
const log = console.log.bind(console), warn = console.warn.bind(console);
console.log = (...a) => { window.__vnGap.lines.push(a.join(' ')); log(...a); };
console.warn = (...a) => { window.__vnGap.lines.push(a.join(' ')); warn(...a); };
const tick = () => {
  const g = window.__vnGap, t = performance.now();
  g.max = Math.max(g.max, t - g.last);
  g.last = t;
  if (g.on) setTimeout(tick, 0);
};
setTimeout(tick, 0);
"""


def write_csv(path):
    with open(path, "w") as f:
        line = 0
        size = 0
        while line < CSV_LINES:
            text = "Person %05d with a fairly long display name for padding,+1 555 %07d,work,%s\n" % (
                line, line, "x" * 26)
            f.write(text)
            size += len(text)
            line += 1
    return size


def import_file(s, path):
    """Imports a file through the real file input; returns the longest main-thread gap (ms),
    the console line and the number of entries in the book afterwards."""
    s.js("localStorage.setItem('vn_contacts', JSON.stringify(arguments[0]));"
         "document.dispatchEvent(new CustomEvent('vn:load-contacts'));", BOOK)
    s.js(WATCH)
    s.cmd("POST", "/element/%s/value" % s.find("#contacts-file"), {"text": path})
    s.wait_for("window.__vnGap.lines.some((l) => l.startsWith('[contacts] CSV'))", 120)
    s.wait_for("performance.now() - window.__vnGap.last < 50")
    gap, line, size = s.js("window.__vnGap.on = false; return [window.__vnGap.max, window.__vnGap.lines.at(-1),"
                           " (JSON.parse(localStorage.getItem('vn_contacts')) || []).length]")
    return gap, line, size


def main(runs):
    home = e2e.Home()
    work = tempfile.mkdtemp(prefix="vn-bench-lists-")
    try:
        big = os.path.join(work, "big.csv")
        size = write_csv(big)
        small = os.path.join(work, "small.csv")
        with open(small, "w") as f:
            f.write("Ann,100\n")
        binary = os.path.join(work, "photo.png")
        with open(binary, "wb") as f:
            f.write(random.Random(1).randbytes(CSV_BYTES))
        app = e2e.App(home)
        try:
            s = app.s
            figures = {k: [] for k in ("history0", "history", "contacts0", "contacts", "small", "big", "binary")}
            lines = {}
            for _ in range(runs):
                figures["history0"].append(s.run(DRAW, "history", 0))
                figures["history"].append(s.run(DRAW, "history", HISTORY_ROWS))
                figures["contacts0"].append(s.run(DRAW, "contacts", 0))
                figures["contacts"].append(s.run(DRAW, "contacts", CONTACTS))
                for name, path in (("small", small), ("big", big), ("binary", binary)):
                    gap, line, entries = import_file(s, path)
                    figures[name].append(gap)
                    lines[name] = "%s; the book of %d holds %d" % (line, len(BOOK), entries)
        finally:
            app.close()
    finally:
        shutil.rmtree(home.dir, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)

    for values in figures.values():
        bad = [v for v in values if isinstance(v, str)]
        if bad:
            sys.exit("drawing failed: %r" % bad)
    med = {k: statistics.median(v) for k, v in figures.items() if not isinstance(v[0], list)}
    for k, v in figures.items():
        if isinstance(v[0], list):
            for i, part in enumerate(("first", "all", "longest")):
                med["%s_%s" % (k, part)] = statistics.median(x[i] for x in v)
    ratio = lambda a, b: med[a] / max(med[b], 0.1)  # noqa: E731  (the anchors can round to 0)
    print("runs: %d (medians, ms; ratio against the same screen drawing an empty list)" % runs)
    for name, count, anchor in (("history", HISTORY_ROWS, "history0"), ("contacts", CONTACTS, "contacts0")):
        print("%-9s %5d rows: first rows %7.1f  all rows %7.1f  longest task %7.1f  (empty %5.1f)  ratio all/empty %6.1f"
              % (name, count, med[name + "_first"], med[name + "_all"], med[name + "_longest"],
                 med[anchor + "_all"], ratio(name + "_all", anchor + "_all")))
    print("longest main-thread task while importing (against a one-line file, %.1f ms):" % med["small"])
    print("  CSV %.1f MB, %d lines:  %8.1f   ratio %6.1f   (%s)" % (size / 1048576, CSV_LINES, med["big"], ratio("big", "small"), lines["big"]))
    print("  binary file, 5 MB:      %8.1f   ratio %6.1f   (%s)" % (med["binary"], ratio("binary", "small"), lines["binary"]))


if __name__ == "__main__":
    e2e.PORTS = (48200, 48300)
    main(int(sys.argv[1]))
