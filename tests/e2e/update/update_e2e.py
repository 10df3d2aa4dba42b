"""The self-update in the real application, driven with WebKitWebDriver, against the HTTPS update
server of tests/fixtures/update and its stand-in powershell.

Run inside the shell tier's gui_session.sh: python3 update_e2e.py <case>.
"""

import hashlib
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "shell"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "fixtures", "update"))

import shell_e2e as e2e  # noqa: E402
import update_fixture  # noqa: E402

# The page checks once, this long after it has loaded.
CHECK_DELAY_S = 60
BANNER = "#vn-update-banner"


def exit_recorder(home):
    """A stand-in binary for WebDriver to start: runs the application and notes its exit code and
    the time it ended in <home>/exit, passing on a request to stop."""
    path = os.path.join(home.dir, "app-with-exit-code")
    with open(path, "w") as f:
        f.write('#!/bin/bash\n'
                '"$VN_APP" "$@" &\n'
                'pid=$!\n'
                'trap \'kill "$pid" 2>/dev/null\' TERM INT HUP\n'
                'while :; do wait "$pid"; code=$?; kill -0 "$pid" 2>/dev/null || break; done\n'
                'echo "$code $(date +%%s.%%N)" > "%s"\n' % os.path.join(home.dir, "exit"))
    os.chmod(path, 0o755)
    return path


def app_exit(home):
    """(code, time) once the application has ended, else None."""
    try:
        with open(os.path.join(home.dir, "exit")) as f:
            code, when = f.read().split()
            return int(code), float(when)
    except (FileNotFoundError, ValueError):
        return None


def manifest_requests(fixture):
    return [r for r in fixture.requests() if r["path"].endswith("/update.json")]


def case_banner(home):
    fixture = update_fixture.UpdateFixture()
    app = None
    try:
        installer = os.urandom(200_000)
        good = fixture.publish("1.3.0", installer, notes="Faster calls")
        # Published first with the signature of other bytes, so the first install is refused.
        with open(os.path.join(fixture.dir, "other.bin"), "wb") as f:
            f.write(installer[::-1])
        wrong = dict(good, platforms={"windows-i686": dict(good["platforms"]["windows-i686"],
                                                           signature=fixture.sign(os.path.join(fixture.dir, "other.bin")))})
        fixture.publish_manifest(wrong)
        os.environ.update(fixture.env())
        # Any log line the application wrote would land in WebDriver's log.
        os.environ["VARNOK_LOG"] = "trace"

        app = e2e.App(home, binary=exit_recorder(home))
        loaded = time.monotonic()
        s = app.s
        e2e.check(s.js("return !document.querySelector('%s')" % BANNER), "no banner at load")

        # The banner comes with the page's one check, a minute after load, and not before.
        s.wait_for("document.querySelector('%s')" % BANNER, timeout=CHECK_DELAY_S + 30)
        waited = time.monotonic() - loaded
        e2e.check(waited > CHECK_DELAY_S - 5, "the banner came after %.1f s" % waited)
        e2e.equal(len(manifest_requests(fixture)), 1, "manifest requests by the page's check")
        e2e.equal(s.js("return document.querySelector('%s .vn-ub-text').textContent" % BANNER),
                  "Update available: v1.3.0", "banner text")
        app.s.wait_for("document.getAnimations().every((a) => a.playState !== 'running' || "
                       "a.effect.getTiming().iterations === Infinity)")
        spread = e2e.x11.screenshot(app.window, os.path.join(e2e.OUT, "update_banner.png"))
        e2e.check(spread > 0.02, "the screenshot shows a drawn page (spread %.3f)" % spread)

        # What the check answers, keys in order as the page sees them.
        got = s.settle("__VN_SHELL__.core.invoke('cmd_check_update').then((i) => [Object.keys(i), i])")
        e2e.equal(got[0], "ok", "check answer")
        e2e.equal(got[1][0], ["available", "current", "latest", "url", "notes"], "UpdateInfo keys")
        e2e.equal(got[1][1], {"available": True, "current": "1.2.6", "latest": "1.3.0",
                              "url": good["platforms"]["windows-i686"]["url"], "notes": "Faster calls"}, "UpdateInfo")

        # Install from the banner: the wrong signature is refused, shown in the banner, and the
        # application goes on with nothing saved and nothing started.
        s.click(s.find(BANNER + " .vn-ub-go"))
        refused = "update verification failed: the installer does not match its signature"
        s.wait_for("document.querySelector('%s .vn-ub-text').textContent === %r" % (BANNER, refused))
        e2e.check(s.js("return !document.querySelector('%s .vn-ub-go').disabled" % BANNER), "install offered again")
        e2e.x11.screenshot(app.window, os.path.join(e2e.OUT, "update_refused.png"))
        saved = os.path.join(fixture.temp, "VarnokPhone-update-setup.exe")
        e2e.check(not os.path.exists(saved), "nothing saved after the refusal")
        e2e.equal(fixture.powershell_calls(), [], "powershell starts after the refusal")
        e2e.equal(app_exit(home), None, "the application after the refusal")

        # With the right signature the installer is saved, started elevated, and the
        # application ends with code 0 about 1.5 s later, without answering.
        fixture.publish_manifest(good)
        s.click(s.find(BANNER + " .vn-ub-go"))
        ended = e2e.wait_until(lambda: app_exit(home), "the application to end", timeout=60)
        e2e.equal(ended[0], 0, "exit code")
        calls = fixture.powershell_calls()
        e2e.equal(len(calls), 1, "powershell starts")
        e2e.equal(calls[0]["args"], ["-NoProfile", "-WindowStyle", "Hidden", "-Command",
                                     "Start-Process -FilePath '%s' -Verb RunAs" % saved], "powershell arguments")
        e2e.equal(calls[0]["sha256"], hashlib.sha256(installer).hexdigest(), "the started installer")
        # The installer is written just before powershell is started.
        after = ended[1] - os.stat(saved).st_mtime
        e2e.check(1.5 <= after < 6.0, "the application ended %.2f s after starting powershell" % after)

        # The access token reached no text the application wrote.
        with open(os.path.join(e2e.OUT, "webdriver.log"), "rb") as f:
            e2e.check(update_fixture.TOKEN.encode() not in f.read(), "the token in the application's output")
    finally:
        if app:
            app.close()
        fixture.close()


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    CASES[sys.argv[1]](e2e.Home())
    print("ok", sys.argv[1])
