"""End-to-end checks of the real application's shell, driven with WebKitWebDriver.

Run inside gui_session.sh: python3 shell_e2e.py <case>. The application is build/src/varnok-phone
(VN_APP); each case gets fresh home, data and config folders.
"""

import json
import os
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

import watched_app
import webdriver as wd
import x11

APP = os.environ["VN_APP"]
OUT = os.environ.get("VN_E2E_OUT", tempfile.gettempdir())
TITLE = "Varnok Phone"
PORTS = (47100, 47200)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def equal(actual, expected, what):
    check(actual == expected, "%s: expected %r, got %r" % (what, expected, actual))


def wait_until(condition, what, timeout=30):
    """Polls a condition until it gives a true value, which it returns."""
    deadline = time.monotonic() + timeout * watched_app.WAIT_SCALE
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def refused(result, what):
    check(result[0] == "err" and "not allowed" in result[1], "%s should be refused, got %r" % (what, result))


def wait(condition, what, timeout=15):
    deadline = time.monotonic() + timeout
    while not condition():
        check(time.monotonic() < deadline, "timed out waiting for " + what)
        time.sleep(0.05)


class Home:
    """Private home, data and config folders, and a fake system browser registered through XDG."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="vn-e2e-")
        self.data = os.path.join(self.dir, "data")
        self.config = os.path.join(self.dir, "config")
        self.opened = os.path.join(self.dir, "opened.txt")
        apps = os.path.join(self.data, "applications")
        os.makedirs(apps)
        os.makedirs(self.config)
        browser = os.path.join(self.dir, "fake-browser")
        with open(browser, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % self.opened)
        os.chmod(browser, 0o755)
        schemes = ["http", "https", "mailto", "tel"]
        with open(os.path.join(apps, "vn-fake-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=%s %%u\n"
                    "MimeType=%s\n" % (browser, "".join("x-scheme-handler/%s;" % s for s in schemes)))
        defaults = "[Default Applications]\n" + "".join(
            "x-scheme-handler/%s=vn-fake-browser.desktop\n" % s for s in schemes)
        for folder in (apps, self.config):
            with open(os.path.join(folder, "mimeapps.list"), "w") as f:
                f.write(defaults)

    def env(self, **extra):
        env = dict(os.environ)
        env.update(HOME=self.dir, XDG_DATA_HOME=self.data, XDG_CONFIG_HOME=self.config,
                   XDG_CACHE_HOME=os.path.join(self.dir, "cache"))
        env.update(extra)
        return env

    def opened_links(self):
        try:
            with open(self.opened) as f:
                return f.read().split()
        except FileNotFoundError:
            return []

    def wait_opened(self, count, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            links = self.opened_links()
            if len(links) >= count:
                return links
            time.sleep(0.05)
        raise AssertionError("the system browser got %r, expected %d link(s)" % (self.opened_links(), count))


class App:
    """The application under WebDriver, its page loaded and its main window found."""

    def __init__(self, home, binary=None):
        """binary: what WebDriver starts in place of the application, e.g. a wrapper around it."""
        os.environ.update(home.env())
        self.driver = wd.Driver(PORTS, os.path.join(OUT, "webdriver.log"))
        self.s = self.driver.session(binary or APP, ["--automation"])
        self.s.wait_for("document.readyState === 'complete' && window.VN && window.__VN_SHELL__")
        self.window = x11.wait_windows(TITLE, 1)[0]

    def close(self):
        try:
            self.s.delete()
        except wd.WebDriverError:
            pass
        self.driver.stop()


def case_window(home):
    app = App(home)
    try:
        x, y, w, h = x11.geometry(app.window)
        equal((w, h), (380, 680), "window page area")
        equal(app.s.js("return [window.innerWidth, window.innerHeight]"), [380, 680], "page viewport")
        check(TITLE in x11.prop(app.window, "_NET_WM_NAME"), "window title")
        equal(app.s.js("return document.title"), TITLE, "document title")
        sw, sh = x11.screen_size()
        left, right, top, bottom = x11.frame_extents(app.window)
        # Centred: the page area's centre is the screen's, give or take the frame.
        cx, cy = x + w / 2, y + h / 2
        check(abs(cx - sw / 2) <= max(left, right) + 1 and abs(cy - sh / 2) <= max(top, bottom) + 1,
              "window centred: page centre at %r, frame %r" % ((cx, cy), (left, right, top, bottom)))
        hints = x11.prop(app.window, "WM_NORMAL_HINTS")
        check("minimum size: 380 by 680" in hints and "maximum size: 380 by 680" in hints,
              "size hints hold the page area: " + hints)

        # The user tries to resize it: a drag on the frame's corner, and the window manager's own
        # resize gesture (Alt + right-button drag) inside the window.
        corner = (x + w + right - 1, y + h + bottom - 1)
        x11.drag(1, corner, (corner[0] + 120, corner[1] + 90))
        x11.drag(3, (x + w - 20, y + h - 20), (x + w + 100, y + h + 80), modifier="alt")
        equal(x11.geometry(app.window)[2:], (380, 680), "size after border drags")
        equal(app.s.js("return [window.innerWidth, window.innerHeight]"), [380, 680], "viewport after drags")

        # The screenshot once the fonts are in and the entry animations have played.
        app.s.wait_for("document.fonts.status === 'loaded' && document.getAnimations().every("
                       "(a) => a.playState !== 'running' || !a.effect || a.effect.getTiming().iterations === Infinity)")
        spread = x11.screenshot(app.window, os.path.join(OUT, "window.png"))
        check(spread > 0.02, "the screenshot shows a drawn page (spread %.3f)" % spread)
    finally:
        app.close()


def case_page(home):
    app = App(home)
    try:
        s = app.s
        equal(s.settle("__VN_SHELL__.app.getVersion()"), ["ok", "1.2.6"], "version query")
        equal(s.settle("__VN_SHELL__.app.getName()"), ["ok", TITLE], "name query")
        equal(s.settle("__VN_SHELL__.app.getIdentifier()"), ["ok", "com.varnok.phone"], "identifier query")
        equal(s.js("return __VN_SHELL__.app.portalUrl"), "https://billing.e2e.test/", "portal address")

        # The policy: an inline script and an onclick attribute are blocked, a style attribute is not,
        # the page's own module scripts run.
        result = s.js("""
            window.__inline = 0; window.__onclick = 0;
            const script = document.createElement('script');
            script.textContent = 'window.__inline = 1;';
            document.body.appendChild(script);
            const button = document.createElement('button');
            button.setAttribute('onclick', 'window.__onclick = 1;');
            document.body.appendChild(button);
            button.click();
            const box = document.createElement('div');
            box.setAttribute('style', 'width: 123px; height: 7px');
            document.body.appendChild(box);
            return [window.__inline, window.__onclick, getComputedStyle(box).width, typeof window.VNApp];""")
        equal(result, [0, 0, "123px", "object"], "inline script, onclick, style attribute, module scripts")

        # Every path is answered from the embedded assets: unknown ones give the page document.
        served = s.settle("""Promise.all(['/js/app.js', '/no/such/file.js', '/../../etc/passwd', '/settings']
            .map((p) => fetch(p).then((r) => r.text().then((t) => [r.headers.get('content-type'), t.slice(0, 15)]))))""")
        equal(served[0], "ok", "fetches")
        check(served[1][0][0].startswith("text/javascript"), "app.js content type %r" % served[1][0][0])
        for entry in served[1][1:]:
            equal(entry, ["text/html; charset=utf-8", "<!DOCTYPE html>"], "unknown path answer")
    finally:
        app.close()


def case_bridge(home):
    app = App(home)
    try:
        s = app.s
        equal(s.settle("__VN_SHELL__.core.invoke('cmd_foo')"), ["err", "Command cmd_foo not found"], "unknown command")
        equal(s.settle("__VN_SHELL__.core.invoke('cmd_foo', new Uint8Array([1, 2, 3]))"),
              ["err", "Command cmd_foo not found"], "unknown command with raw bytes")
        # A command answered from a runtime worker thread (the history commands run as tasks).
        history = s.settle("__VN_SHELL__.core.invoke('cmd_get_history')")
        check(history[0] == "ok" and isinstance(history[1], list) or history[0] == "err" and history[1],
              "task command answered: %r" % (history,))

        # Events emitted from the runtime's threads: the engine's registration progress.
        got = s.run("""
            const done = arguments[arguments.length - 1];
            __VN_SHELL__.event.listen('linphone:event', (e) => {
              if (e.payload && e.payload.type === 'RegistrationState') done(['ok', e]);
            }).then(() => __VN_SHELL__.core.invoke('cmd_register', {domain: 'e2e.test', extension: '100', password: 'pw'}))
              .catch((err) => done(['err', String(err)]));""")
        equal(got[0], "ok", "registration event (%r)" % (got,))
        equal(got[1]["event"], "linphone:event", "engine event name")
        check(isinstance(got[1]["payload"].get("state"), str), "engine event payload %r" % got[1]["payload"])

        # Posted past the page-side script, every message is answered with [ok, value], sent as the
        # reply's error text.
        post = "window.webkit.messageHandlers.vnShell.postMessage(%s).catch((e) => JSON.parse(e.message))"
        malformed = "Invalid shell message: expected an object with a command name"
        for message in ["42", "'cmd_foo'", "[1]", "{}", "{cmd: ''}", "{cmd: 7}", "null"]:
            equal(s.settle(post % message), ["ok", [False, malformed]], "malformed message %s" % message)
        for fields in ["args: 5", "args: 'text'", "args: '[1, 2]'", "args: {}", "args: null", "raw: 5",
                       "raw: 'AQI=', args: '{}'", "args: '{\"a\": 1} 2'"]:
            got = s.settle(post % ("{cmd: 'cmd_foo', %s}" % fields))
            equal(got[1][0], False, "message with %s" % fields[:40])
            check("must be an object or a Uint8Array" in got[1][1], "message with %s: %r" % (fields[:40], got[1]))
        equal(s.settle("__VN_SHELL__.core.invoke('cmd_foo', new Float32Array(2))"),
              ["err", "args must be an object or a Uint8Array"], "typed array other than Uint8Array")
        refused(s.settle("__VN_SHELL__.core.invoke('plugin:nothing|here')"), "unknown shell operation")

        # Events: a page emit reaches the listeners with the payload as JSON, text left as text.
        payload = {"text": "\u2028 </script> \"); window.__hacked = 1; (\"", "n": 5, "f": 2.5,
                   "list": [1, None, True], "nested": {"k": "v"}}
        got = s.run("""
            const [payload, done] = arguments;
            const seen = [];
            const shell = window.__VN_SHELL__;
            Promise.all([shell.event.listen('e2e:ping', (e) => seen.push(['first', e])),
                         shell.event.listen('e2e:other', (e) => seen.push(['other', e]))])
              .then(([unlisten]) => new Promise((resolve) => {
                shell.event.listen('e2e:ping', (e) => {
                  if (e.payload === 'second') resolve([unlisten, seen]);
                });
                shell.event.emit('e2e:ping', payload);
                const wait = () => seen.length ? unlisten().then(() => shell.event.emit('e2e:ping', 'second'))
                                               : setTimeout(wait, 10);
                wait();
              }))
              .then(([, seen]) => done(['ok', seen, window.__hacked === undefined]),
                    (e) => done(['err', String(e)]));""", payload)
        equal(got[0], "ok", "event round trip")
        seen, clean = got[1], got[2]
        equal(len(seen), 1, "deliveries (none after unlisten, none to other events)")
        equal(seen[0][1]["event"], "e2e:ping", "event name")
        check(isinstance(seen[0][1]["id"], int), "event id is a number")
        equal(seen[0][1]["payload"], payload, "payload")
        check(clean, "payload text never ran as code")
    finally:
        app.close()


def case_links(home):
    app = App(home)
    try:
        s = app.s
        s.js("""
            window.__marker = 'still here';
            const add = (id, href, target, inner) => {
              const a = document.createElement('a');
              a.id = id; a.href = href; if (target) a.target = target;
              a.innerHTML = inner || id;
              a.style.cssText = 'display:block;position:relative;z-index:99999;height:30px;background:#fff';
              document.body.prepend(a);
            };
            add('inside', 'https://example.test/inner?q=1', '_blank', '<span id="inner-span">inner</span>');
            add('blank', 'https://example.test/portal', '_blank');
            add('same', 'app://elsewhere/index.html');
            add('file', 'file:///etc/passwd', '_blank');""")
        before = s.js("return location.href")
        # Not routed: a link without target _blank is left to the web view, which refuses to leave
        # the application's origin; a file link is not one the opener takes.
        s.click(s.find("#same"))
        s.click(s.find("#file"))
        s.click(s.find("#blank"))
        s.click(s.find("#inner-span"))
        links = home.wait_opened(2)
        equal(links, ["https://example.test/portal", "https://example.test/inner?q=1"], "links opened")
        equal(s.js("return [location.href, window.__marker]"), [before, "still here"], "the page stays")

        # The native open checks the address again: nothing but web, mail and phone links.
        for target in ["file:///etc/passwd", "/usr/bin/xterm", "xterm", "javascript:alert(1)",
                       "https:relative", "ftp://example.test/", "HTTPS//example.test",
                       # one address that a launcher could read as two, and raw bytes no link has
                       "https://example.test/a\nfile:///etc/passwd", "https://example.test/a b",
                       "https://example.test/\u0000", "https://ex\u00e4mple.test/",
                       # mail clients attach the named file
                       "mailto:?attach=/etc/passwd", "mailto:a@example.test?subject=x&Attachment=%2Fetc%2Fpasswd",
                       "mailto:a@example.test?%61ttach=/etc/passwd"]:
            got = s.settle("__VN_SHELL__.shell.open(%s)" % json.dumps(target))
            equal(got, ["err", "shell:open only opens well-formed http://, https://, mailto: and tel: addresses"],
                  "open %r" % target)
        equal(s.settle("__VN_SHELL__.shell.open('mailto:support@example.test?subject=Attachments')"), ["ok", None],
              "mailto")
        links = home.wait_opened(3)
        equal(links[2:], ["mailto:support@example.test?subject=Attachments"], "mail link opened")
    finally:
        app.close()


def case_refusals(home):
    app = App(home)
    try:
        s = app.s
        marker = os.path.join(home.dir, "ran")
        attempts = {
            "resize": "__VN_SHELL__.window.setSize(320, 118)",
            "on top": "__VN_SHELL__.window.setAlwaysOnTop(true)",
            "title": "__VN_SHELL__.window.setTitle('x')",
            "close": "__VN_SHELL__.window.close()",
            "run a program": "__VN_SHELL__.shell.execute('sh', ['-c', 'touch %s'])" % marker,
            "spawn": "__VN_SHELL__.shell.spawn('touch', ['%s'])" % marker,
            "raw execute": "__VN_SHELL__.core.invoke('plugin:shell|execute', {program: 'touch', args: ['%s']})" % marker,
            "sql execute": "__VN_SHELL__.sql.execute('e2e.db', 'CREATE TABLE t (x)')",
            "deep-link registration": "__VN_SHELL__.deepLink.register('varnok')",
        }
        for what, expression in attempts.items():
            refused(s.settle(expression), what)
        check(not os.path.exists(marker), "no program ran")
        equal(x11.geometry(app.window)[2:], (380, 680), "size after refused resize")
        check("_NET_WM_STATE_ABOVE" not in x11.prop(app.window, "_NET_WM_STATE"), "not on top")
        equal(s.settle("__VN_SHELL__.window.isAlwaysOnTop()"), ["ok", False], "on-top query")
        equal(s.settle("__VN_SHELL__.window.innerSize()"), ["ok", {"width": 380, "height": 680}], "size query")
        equal(s.settle("__VN_SHELL__.deepLink.getCurrent()"), ["ok", None], "no deep link")

        # The application's own commands do change the window, and the user still cannot resize it.
        equal(s.settle("__VN_SHELL__.core.invoke('cmd_set_always_on_top', {on: true})"), ["ok", None], "on top")
        wait(lambda: "_NET_WM_STATE_ABOVE" in x11.prop(app.window, "_NET_WM_STATE"), "on top at the window manager")
        for on, size in [(True, (320, 118)), (False, (380, 680))]:
            equal(s.settle("__VN_SHELL__.core.invoke('cmd_set_mini', {on: %s})" % str(on).lower()), ["ok", None],
                  "compact %s" % on)
            wait(lambda: x11.geometry(app.window)[2:] == size, "page area %r" % (size,))
            hints = x11.prop(app.window, "WM_NORMAL_HINTS")
            check("minimum size: %d by %d" % size in hints and "maximum size: %d by %d" % size in hints,
                  "size hints hold %r: %s" % (size, hints))

    finally:
        app.close()


def case_sql(home):
    app = App(home)
    try:
        s = app.s
        sql = "__VN_SHELL__.sql"
        outside = os.path.join(home.dir, "outside.db")
        for path in ["../outside.db", "a/../../outside.db", outside, "", "webview/../../outside.db"]:
            got = s.settle("%s.load(%r)" % (sql, path))
            equal(got[0], "err", "load %r" % path)
        os.symlink(home.dir, os.path.join(home.data, "varnok-phone", "escape"))
        equal(s.settle("%s.load('escape/outside.db')" % sql)[0], "err", "load through a link out")
        check(not os.path.exists(outside), "nothing created outside the data folder")

        equal(s.settle("%s.load('e2e.db')" % sql), ["ok", "e2e.db"], "load")
        check(os.path.exists(os.path.join(home.data, "varnok-phone", "e2e.db")), "database in the data folder")
        # Rows written by someone else come back through select, with values bound.
        with sqlite3.connect(os.path.join(home.data, "varnok-phone", "e2e.db")) as db:
            db.execute("CREATE TABLE calls (id INTEGER PRIMARY KEY, remote TEXT, duration REAL, raw BLOB)")
            db.executemany("INSERT INTO calls (remote, duration, raw) VALUES (?, ?, ?)",
                           [("sip:100@e2e.test", 1.5, b"\x00\x01"), ("sip:200@e2e.test", 60.0, None)])
        equal(s.settle("%s.select('e2e.db', 'SELECT * FROM calls WHERE remote = ? ORDER BY id', ['sip:100@e2e.test'])"
                       % sql),
              ["ok", [{"id": 1, "remote": "sip:100@e2e.test", "duration": 1.5, "raw": [0, 1]}]], "select rows")
        tricky = "'); DROP TABLE x; --"
        equal(s.settle("%s.select('e2e.db', 'SELECT ? + 1 AS n, ? AS t, ? AS z', [41, %r, null])" % (sql, tricky)),
              ["ok", [{"n": 42, "t": tricky, "z": None}]], "select with bound values")
        for query, what in [("CREATE TABLE t (x)", "a write"),
                            ("ATTACH DATABASE '%s' AS o" % outside, "attaching another file"),
                            ("VACUUM INTO '%s'" % outside, "copying out"),
                            ("SELECT 1; SELECT 2", "two statements")]:
            equal(s.settle("%s.select('e2e.db', %r)" % (sql, query))[0], "err", "select runs %s" % what)
        check(not os.path.exists(outside), "nothing written outside the data folder")
        equal(s.settle("%s.select('e2e.db', 'SELECT ?', [])" % sql)[0], "err", "missing value")

        # Refused by name, whatever the case: functions that load code or hand out its addresses.
        for query, function in [("SELECT fts3_tokenizer('simple')", "fts3_tokenizer"),
                                ("SELECT LOAD_EXTENSION('/tmp/x.so')", "load_extension")]:
            equal(s.settle("%s.select('e2e.db', %r)" % (sql, query)),
                  ["err", "select may not call the function " + function], query)
        equal(s.settle("%s.select('e2e.db', 'VACUUM')" % sql), ["err", "select runs only statements that read"],
              "VACUUM")
        # Bounds: the result's size and every value's, and the running time, each with its text.
        with sqlite3.connect(os.path.join(home.data, "varnok-phone", "e2e.db")) as db:
            db.execute("CREATE TABLE blobs (b BLOB)")
            db.execute("INSERT INTO blobs VALUES (zeroblob(4 << 20))")
        too_large = "the result of select is larger than 1048576 bytes"
        for query, error in [("SELECT b FROM blobs", "string or blob too big"),
                             ("SELECT randomblob(4 << 20)", "string or blob too big"),
                             ("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 200000) "
                              "SELECT x FROM c", too_large)]:
            equal(s.settle("%s.select('e2e.db', %r)" % (sql, query)), ["err", error], query[:40])
        # An endless query runs off the window thread: the window answers meanwhile, the query
        # is stopped at its time limit.
        got = s.run("""
            const done = arguments[arguments.length - 1];
            const order = [];
            const endless = 'WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c';
            const q = __VN_SHELL__.sql.select('e2e.db', endless).then((v) => ['ok', v], (e) => ['err', e]);
            const v = new Promise((r) => setTimeout(r, 50)).then(() => __VN_SHELL__.app.getVersion());
            q.then(() => order.push('select'));
            v.then(() => order.push('version'));
            Promise.all([q, v]).then(([answer]) => done([answer, order]));""")
        equal(got, [["err", "select ran longer than 5 seconds and was stopped"], ["version", "select"]],
              "an endless select")
        equal(s.settle("%s.select('e2e.db', 'SELECT count(*) AS n FROM calls')" % sql), ["ok", [{"n": 2}]],
              "the database answers after a stopped select")
        equal(s.settle("%s.close('e2e.db')" % sql), ["ok", True], "close")
        equal(s.settle("%s.select('e2e.db', 'SELECT 1')" % sql), ["err", "database e2e.db not loaded"],
              "select after close")
    finally:
        app.close()


def case_dialogs(home):
    app = App(home)
    try:
        s = app.s
        equal(s.js("return String(window.alert('Saved'))"), "undefined", "alert returns at once")
        dialog = [w for w in x11.wait_windows(TITLE, 2) if w != app.window][0]
        x11.key(dialog, "Return")
        x11.wait_gone(dialog, TITLE)
        s.js("window.__choice = 'pending'; const p = confirm('Proceed?');"
             "window.__isPromise = p instanceof Promise; p.then((v) => { window.__choice = v; });")
        check(s.js("return window.__isPromise"), "confirm gives a promise")
        dialog = [w for w in x11.wait_windows(TITLE, 2) if w != app.window][0]
        x11.key(dialog, "Escape")
        s.wait_for("window.__choice === false")
        x11.wait_gone(dialog, TITLE)
        s.js("window.__choice = 'pending'; confirm('Again?').then((v) => { window.__choice = v; });")
        dialog = [w for w in x11.wait_windows(TITLE, 2) if w != app.window][0]
        x11.key(dialog, "Return")
        s.wait_for("window.__choice === true")
    finally:
        app.close()


def case_storage(home):
    # The page's local storage lives in the profile under the user's data folder and outlasts the
    # process, also when the window closes right after the write.
    app = App(home)
    try:
        app.s.js("localStorage.setItem('vn_lang', 'es'); localStorage.setItem('vn_e2e', JSON.stringify([1, 'x']));")
    finally:
        app.close()
    check(os.path.isdir(os.path.join(home.data, "varnok-phone", "webview")), "profile folder in the data folder")
    app = App(home)
    try:
        equal(app.s.js("return [localStorage.getItem('vn_lang'), localStorage.getItem('vn_e2e')]"),
              ["es", '[1,"x"]'], "stored values after a restart")
    finally:
        app.close()


def run_direct(home, env_extra=None, drop=(), output=subprocess.PIPE, args=()):
    env = home.env(**(env_extra or {}))
    for name in drop:
        env.pop(name, None)
    return subprocess.Popen([APP, *args], env=env, stdout=output, stderr=output, text=True)


def stop_message(proc, what):
    try:
        _, err = proc.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        raise AssertionError("the app kept running with %s" % what)
    equal(proc.returncode, 101, "exit code with %s" % what)
    lines = [l for l in err.splitlines() if l.startswith("Failed to setup app: ")]
    check(lines, "a setup failure message with %s: %r" % (what, err[-2000:]))
    return lines[0]


def case_setup_failure(home):
    # A setup step that cannot read the SIP trust anchor it is given fails; so does one whose
    # data folder is unusable (a file where the folder should be).
    blocked = os.path.join(home.dir, "blocked")
    open(blocked, "w").close()
    for extra in [{"VARNOK_SIP_CA_FILE": os.path.join(home.dir, "missing-ca.pem")},
                  {"XDG_DATA_HOME": blocked}]:
        line = stop_message(run_direct(home, extra), extra)
        check(line.startswith("Failed to setup app: error encountered during setup hook: "),
              "setup hook failure with %r: %r" % (extra, line))
    # Without any user data folder the window's web view has no profile: window creation fails.
    line = stop_message(run_direct(home, drop=("HOME", "XDG_DATA_HOME")), "no data folder")
    equal(line, "Failed to setup app: the user's local application-data folder is unknown", "window failure")
    # Without a display the application cannot be built at all.
    proc = run_direct(home, drop=("DISPLAY", "WAYLAND_DISPLAY"))
    _, err = proc.communicate(timeout=60)
    equal(proc.returncode, 101, "exit code without a display")
    check(any(l.startswith("error while running Varnok Phone: ") for l in err.splitlines()),
          "build failure message: %r" % err[-500:])


def case_close(home):
    # Started with a deep link of the application's scheme, which changes nothing; closed by the
    # user through the window manager.
    log = open(os.path.join(OUT, "close.log"), "w")
    proc = run_direct(home, output=log, args=["varnok://call/100"])
    try:
        window = x11.wait_windows(TITLE, 1)[0]
        check(proc.poll() is None, "the app runs")
        x11.key(window, "alt+F4")
        equal(proc.wait(timeout=30), 0, "exit code after closing the window")
    finally:
        if proc.poll() is None:
            proc.kill()


# Each icon character of the screens, as the page writes it.
ICONS = ["\u2316", "\u232B", "\u260F", "\u2715", "\u2716", "\u2190", "\u21AA", "\u21BB", "\u2921",
         "\u2922", "\U0001F4FC", "\U0001F4CB", "\U0001F465", "\u2699\uFE0F", "\U0001F464", "\U0001F507",
         "\U0001F508", "\u23F8\uFE0F", "\U0001F50A", "\U0001F4F2", "\U0001F4E4", "\U0001F4E5", "\U0001F5D1"]

# The one font the Linux build needs from the system (run dependency fonts-noto-color-emoji).
EMOJI_FONT = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"

# Loads every face of the page, draws each text into a canvas in the page's typeface and gives
# back those whose picture equals that of a private-use character no font has: the texts the web
# view cannot draw.
UNDRAWN = """
const [texts, done] = arguments;
const font = '32px ' + getComputedStyle(document.body).fontFamily;
const picture = (text) => {
  const c = document.createElement('canvas');
  c.width = 48; c.height = 48;
  const g = c.getContext('2d');
  g.font = font;
  g.fillStyle = '#fff';
  g.fillText(text, 4, 38);
  return Array.from(g.getImageData(0, 0, 48, 48).data).join();
};
Promise.all([...document.fonts].map((f) => f.load())).then(() => {
  const missing = picture('\\uE000');
  done(texts.filter((t) => picture(t) === missing));
});
"""

SCREEN_READY = ("document.fonts.status === 'loaded' && document.getAnimations().every("
                "(a) => a.playState !== 'running' || !a.effect || a.effect.getTiming().iterations === Infinity)")


def settled(s):
    """Waits until the page's fonts are in, its one-time animations have played, and two frames
    have been painted since."""
    s.wait_for(SCREEN_READY)
    s.run("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()))")


def only_fonts(home, name, *files):
    """Makes the application's processes see no system font but `files`."""
    folder = os.path.join(home.dir, name)
    os.makedirs(folder)
    for f in files:
        os.symlink(f, os.path.join(folder, os.path.basename(f)))
    conf = os.path.join(home.dir, name + ".conf")
    with open(conf, "w") as f:
        f.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n'
                "<fontconfig><dir>%s</dir><cachedir>%s</cachedir></fontconfig>\n"
                % (folder, os.path.join(home.dir, name + "-cache")))
    os.environ["FONTCONFIG_FILE"] = conf


def case_screens(home):
    """Every screen in English and Arabic with no system font but the emoji font the run command
    installs: the page's own fonts load in the real web view and every icon is drawn; a screenshot
    of each screen is kept. Without that font too, the page's fonts still draw every icon but the
    two written with the emoji selector U+FE0F, which WebKitGTK takes from system fonts only."""
    check(os.path.exists(EMOJI_FONT), EMOJI_FONT + " is installed")
    only_fonts(home, "emoji-only", EMOJI_FONT)
    app = App(home)
    try:
        s = app.s
        # The screens as a user reaches them: the navigation opens the lists and fires their loads.
        shows = [
            ("login", "VNApp.show('login')"),
            ("dialpad", "VNApp.show('dialpad')"),
            ("history", "document.getElementById('nav-history').click()"),
            ("contacts", "document.getElementById('nav-contacts').click()"),
            ("settings", "document.getElementById('nav-settings').click()"),
            ("call", "VNApp.show('call')"),
            ("incoming", "VNApp.show('incoming')"),
            ("dialogs", "VNApp.show('dialpad'); VNApp.askNumber('call.forwardto', 'call.forwardph');"
                        "VNApp.showUpdateBanner({available: true, current: '1.2.6', latest: '1.3.0'})"),
        ]
        for lang in ("en", "ar"):
            s.js("vnSetLang(arguments[0])", lang)
            for name, show in shows:
                s.js(show)
                settled(s)
                spread = x11.screenshot(app.window, os.path.join(OUT, "screen-%s-%s.png" % (name, lang)))
                check(spread > 0.005, "%s (%s) is drawn (spread %.3f)" % (name, lang, spread))
                s.js("document.getElementById('vn-overlay')?.classList.add('hidden');"
                     "document.getElementById('vn-update-banner')?.remove()")
            s.js("VNApp.enterMini()")
            wait(lambda: x11.geometry(app.window)[2:] == (320, 118), "the compact window")
            settled(s)
            x11.screenshot(app.window, os.path.join(OUT, "screen-mini-%s.png" % lang))
            s.js("VNApp.exitMini()")
            wait(lambda: x11.geometry(app.window)[2:] == (380, 680), "the normal window")
        # Every face is of the family Saira; the subsets are told apart by their characters.
        faces = s.js("return [...document.fonts].map((f) => [f.family.replace(/['\"]/g, ''), f.unicodeRange, f.status])")
        equal(sorted({family for family, _, _ in faces}), ["Saira"], "font families")
        equal(sorted({status for _, _, status in faces} - {"unloaded"}), ["loaded"], "font face states %r" % faces)
        first = lambda chars: int(chars.split(",")[0].strip()[2:].split("-")[0], 16)
        loaded = {first(chars) for _, chars, status in faces if status == "loaded"}
        equal(sorted(loaded), [0, 0x600, 0x2190, 0x2316, 0x23F8], "faces drawn (by their first character)")
        equal(s.run(UNDRAWN, ICONS), [], "icons the web view cannot draw")
    finally:
        app.close()

    only_fonts(home, "none")
    app = App(home)
    try:
        equal(app.s.run(UNDRAWN, ICONS), ["\u2699\uFE0F", "\u23F8\uFE0F"], "icons left undrawn without any system font")
    finally:
        app.close()


# Where the web view cuts each long text of a list: the element runs in its own text's direction
# (the web view paints an overflowing line from the start of the element's direction, whatever the
# text's), its first character lies inside it, it ends inside the list and before the row's delete
# button, and the list is no wider than its box.
CUTS = """
const [selector, listSelector] = arguments;
const list = document.querySelector(listSelector);
const frame = list.getBoundingClientRect();
return {
  texts: [...document.querySelectorAll(selector)].map((el) => {
    const box = el.getBoundingClientRect();
    const range = document.createRange();
    range.setStart(el.firstChild, 0);
    range.setEnd(el.firstChild, 1);
    const first = range.getBoundingClientRect();
    const del = el.closest('.contact-item').querySelector('.contact-del').getBoundingClientRect();
    const own = /\\p{Script=Arabic}/u.test(el.textContent) ? 'rtl' : 'ltr';
    return [el.textContent.slice(0, 8), el.scrollWidth > el.clientWidth, getComputedStyle(el).direction === own,
      first.left >= box.left - 0.5 && first.right <= box.right + 0.5,
      box.left >= frame.left && box.right <= frame.right && (box.right <= del.left || box.left >= del.right)];
  }),
  sideways: list.scrollWidth - list.clientWidth,
};
"""


class SilentServer:
    """A loopback server that takes each connection and never answers."""

    def __init__(self):
        self.sock = socket.create_server(("127.0.0.1", 0))
        self.address = "127.0.0.1:%d" % self.sock.getsockname()[1]
        self.held = []
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            self.held.append(self.sock.accept()[0])


# What ctest counts as a skip (tests/e2e/shell/CMakeLists.txt).
SKIPPED = 77


def memcheck_runs_rdtscp():
    """Whether valgrind can run RDTSCP on this machine: the web view's image library executes it
    as it loads, and a valgrind that cannot (some CPUs' feature flags) ends the application with
    SIGILL before its window opens."""
    with tempfile.TemporaryDirectory() as d:
        probe = os.path.join(d, "rdtscp")
        subprocess.run(["cc", "-x", "c", "-", "-o", probe], check=True,
                       input=b"int main(void){unsigned a; __builtin_ia32_rdtscp(&a); return 0;}\n")
        return subprocess.run(["valgrind", "-q", probe], capture_output=True).returncode == 0


def case_late_answer(home):
    # A command answered only when its own bound runs out (an update check whose server never
    # answers), after the page has been quiet long enough for the window process to let the
    # script context of the command's message go, and while later messages have made another;
    # then the page quiet again, so that the window process lets that one go as well. The
    # application must still run then; this case runs under memcheck, whose report of a fault
    # fails it (the script engine is not instrumented by the sanitizers).
    if os.environ.get("VN_APP_MEMCHECK") == "1" and not memcheck_runs_rdtscp():
        print("skipped: valgrind cannot run RDTSCP on this machine, so memcheck cannot start the application",
              file=sys.stderr)
        sys.exit(SKIPPED)
    server = SilentServer()
    os.environ.update(VARNOK_UPDATE_HOST=server.address, VARNOK_UPDATE_TOKEN="e2e")
    app = App(home)
    try:
        s = app.s
        s.js("window.__late = null; VN.checkUpdate().then(() => 'answered', String)"
             ".then((r) => { window.__late = r; });")
        time.sleep(15)  # the quiet page: the window process lets the message's context go
        while not s.js("return window.__late"):
            check(s.settle("VN.invoke('cmd_none')")[0] == "err", "a later message answered")
            time.sleep(2)
        check(s.js("return window.__late") != "answered", "the update check gave up")
        time.sleep(20)  # quiet again: the window process lets the later context go too
        check(watched_app.running(s.app_run), "the application runs after the late answer")
    finally:
        app.close()


def case_long_texts(home):
    """500-character contact names (Latin and Arabic) and numbers in the real web view, in both
    directions: each is cut at its end inside its row, and the list does not scroll sideways."""
    book = [{"id": "1", "name": ("Alexandra Montgomery-Whitfield " * 17)[:500], "number": "1234567890" * 50},
            {"id": "2", "name": ("\u0633\u0627\u0631\u0629 \u0639\u0628\u062f " * 50)[:500], "number": "1234567890" * 50}]
    app = App(home)
    try:
        s = app.s
        s.js("localStorage.setItem('vn_contacts', arguments[0])", json.dumps(book))
        for lang in ("en", "ar"):
            s.js("vnSetLang(arguments[0]); VNApp.show('dialpad'); document.getElementById('nav-contacts').click()", lang)
            # Lay the new rows out first, so that the fonts they need are being loaded.
            s.run("const done = arguments[0]; document.body.getBoundingClientRect();"
                  "document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done())))")
            settled(s)
            cuts = s.js(CUTS, ".contact-name, .contact-number", "#contacts-list")
            equal(len(cuts["texts"]), 4, "texts measured (%s)" % lang)
            for text, *seen in cuts["texts"]:
                equal(seen, [True] * 4, "%r (%s): cut, own direction, start shown, inside" % (text, lang))
            equal(cuts["sideways"], 0, "contacts list sideways scroll (%s)" % lang)
            x11.screenshot(app.window, os.path.join(OUT, "long-texts-%s.png" % lang))
    finally:
        app.close()


def case_single_instance(home):
    # A second start brings the running window to the front and ends with code 0; the first
    # process runs on with its one window.
    log = open(os.path.join(OUT, "single_instance.log"), "w")
    first = run_direct(home, output=log)
    try:
        window = x11.wait_windows(TITLE, 1)[0]
        x11.run("xdotool", "windowminimize", "--sync", str(window))
        wait(lambda: window not in x11.windows_named(TITLE), "the window to be minimised")
        second = run_direct(home, output=log)
        try:
            equal(second.wait(timeout=20), 0, "exit code of the second start")
        finally:
            if second.poll() is None:
                second.kill()
        wait(lambda: window in x11.windows_named(TITLE), "the first window to come back")
        equal(x11.windows_named(TITLE), [window], "the windows of the application")
        equal(int(x11.run("xdotool", "getactivewindow").strip()), window, "the active window")
        check(first.poll() is None, "the first process runs on")
    finally:
        if first.poll() is None:
            first.kill()


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    os.environ["VARNOK_BILLING_HOST"] = "billing.e2e.test"
    os.environ["VARNOK_SIP_HOST"] = "127.0.0.1"
    CASES[sys.argv[1]](Home())
    print("ok", sys.argv[1])
