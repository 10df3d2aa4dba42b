"""The page boundary through the real bridge: exact answers both ways, hostile input.

Run inside the shell tier's gui_session.sh and the sign-in tier's keyring_session.sh:
python3 boundary_e2e.py <case>. Each case starts the real application with fresh folders.
"""

import http.server
import json
import os
import ssl
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell"))

import shell_e2e as e2e  # noqa: E402
import x11  # noqa: E402

HANDOFF_PATH = "/api/client/Servicevarnokvoice/webphone_url"
SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))

# Runs every call of the table at once, all in flight together, and a version query while they
# run; answers with each call's outcome as [kind, typeof, value] and the query's wait in ms.
# @CASES@ is a list of [name, () => args or undefined].
TABLE_SCRIPT = r"""
const done = arguments[arguments.length - 1];
const deep = (n, leaf) => { let v = leaf; for (let i = 0; i < n; i++) v = { v }; return v; };
const big = (unit, bytes) => unit.repeat(bytes / new TextEncoder().encode(unit).length);
window.__big = big; window.__deep = deep;
const cases = @CASES@;
const outcome = (p) => p.then((v) => ['ok', typeof v, v], (e) => ['err', typeof e, e]);
const started = cases.map(([name, args]) => outcome(__VN_SHELL__.core.invoke(name, args())));
const t0 = performance.now();
const version = __VN_SHELL__.app.getVersion().then((v) => [v, performance.now() - t0]);
Promise.all([Promise.all(started), version]).then(([answers, v]) => done({ answers, version: v }),
  (e) => done({ failure: String(e) }));
"""

NUL_MSG = "NUL byte found in the provided data at position %d"


def arg_error(key, cmd, reason):
    return "invalid args `%s` for command `%s`: %s" % (key, cmd, reason)


def run_table(app, cases):
    """cases: (name, args as a page expression or None, expected [kind, value])."""
    listed = ",\n".join("[%s, () => (%s)]" % (json.dumps(name), spec or "undefined") for name, spec, _ in cases)
    got = app.s.run(TABLE_SCRIPT.replace("@CASES@", "[" + listed + "]"))
    e2e.check("failure" not in got, "table: %r" % got)
    for (name, spec, (kind, value)), answer in zip(cases, got["answers"]):
        what = "%s %s" % (name.encode("unicode_escape").decode(), (spec or "")[:60])
        e2e.equal(answer[0], kind, what + " outcome (%r)" % (answer[2] if len(repr(answer[2])) < 300 else "long",))
        if kind == "err":
            e2e.equal(answer[1], "string", what + " rejects with a plain text")
        if callable(value):
            e2e.check(value(answer[2]), "%s: unexpected answer %r" % (what, str(answer[2])[:300]))
        else:
            e2e.equal(answer[2], value, what)
    e2e.equal(got["version"][0], "1.2.6", "version query answered meanwhile")
    print("version query answered after %.1f ms while %d calls were in flight" % (got["version"][1], len(cases)))


def page_alive(app):
    return app.s.settle("__VN_SHELL__.app.getVersion()") == ["ok", "1.2.6"]


def case_exact_answers(home):
    """Answers of at-once and task commands, resolve and reject, reach the page exactly."""
    app = e2e.App(home)
    try:
        mb = 1 << 20
        long_address = lambda n: (lambda e: e.startswith("Invalid SIP address: sip:" + "a" * 60)  # noqa: E731
                                  and e.endswith("\u2026 (%d bytes)" % (n + 4)) and len(e) < 200)
        cases = [
            # at once, resolving
            ("cmd_hangup", None, ["ok", None]),
            ("cmd_hangup", "{junk: '\\ud800', n: 5n, nested: window.__deep(120, 1)}", ["ok", None]),
            ("cmd_set_mini", "{on: false}", ["ok", None]),
            # at once, rejecting: ASCII, non-ASCII, NUL, lone surrogates
            ("cmd_call", "{address: 'sip:'}", ["err", "Invalid SIP address: sip:"]),
            ("cmd_send_dtmf", "{digit: '\u20ac'}", ["err", "Invalid DTMF digit: \u20ac"]),
            ("cmd_send_dtmf", "{digit: '\\u0000'}", ["err", "Invalid DTMF digit: \u0000"]),
            ("cmd_call", "{address: 'sip:a\\u0000b@x'}", ["err", NUL_MSG % 5]),
            ("cmd_hangup\u0000x", None, ["err", "Command cmd_hangup\u0000x not found"]),
            ("cmd_hangup ", None, ["err", "Command cmd_hangup  not found"]),
            ("cmd_call", "{address: 'sip:\\ud800@x'}",
             ["err", arg_error("address", "cmd_call", 'invalid value: string "sip:\\u{d800}@x", expected a string')]),
            ("cmd_send_dtmf", "{digit: '\\udc00'}",
             ["err", arg_error("digit", "cmd_send_dtmf", 'invalid value: string "\\u{dc00}", expected a character')]),
            ("cmd_set_mini", "{on: 'a\\udbffb'}",
             ["err", arg_error("on", "cmd_set_mini", 'invalid type: string "a\\u{dbff}b", expected a boolean')]),
            ("cmd_send_dtmf", "{digit: '\\ud83d\\ude00'}", ["err", "Invalid DTMF digit: \U0001F600"]),
            # BigInt arguments are integers
            ("cmd_set_mini", "{on: 1n}", ["err", arg_error("on", "cmd_set_mini", "invalid type: integer `1`, expected a boolean")]),
            # 1 MB and 10 MB texts
            ("cmd_call", "{address: 'sip:' + window.__big('a', %d)}" % mb, ["err", long_address(mb)]),
            ("cmd_call", "{address: 'sip:' + window.__big('a', %d)}" % (10 * mb), ["err", long_address(10 * mb)]),
            ("cmd_set_mini", "{on: window.__big('\u00e9', %d)}" % (10 * mb),
             ["err", arg_error("on", "cmd_set_mini", 'invalid type: string "%s\u2026" (%d bytes), expected a boolean'
                               % ("\u00e9" * 32, 10 * mb))]),
            # the address bound: 256 bytes are read by the engine, 257 are not
            ("cmd_call", "{address: 'sip:' + window.__big('a', 251) + '@'}",
             ["err", "Invalid SIP address: sip:" + "a" * 251 + "@"]),
            ("cmd_call", "{address: 'sip:' + window.__big('a', 252) + '@'}",
             ["err", "Invalid SIP address: sip:" + "a" * 60 + "\u2026 (257 bytes)"]),
            ("cmd_register", "{domain: window.__big('d', 251), extension: '1', password: 'p'}",
             ["err", "Invalid SIP identity address"]),
            ("cmd_transfer", "{target: window.__big('t', %d)}" % mb, ["err", "No active call"]),
            # task commands, resolving and rejecting
            ("cmd_get_history", None, ["ok", []]),
            ("cmd_log_call", "{remote: 'r', duration: 1.5, direction: 'in'}",
             ["err", arg_error("duration", "cmd_log_call", "invalid type: floating point `1.5`, expected i64")]),
            ("cmd_log_call", "{remote: 'r', duration: 2n ** 63n, direction: 'in'}",
             ["err", arg_error("duration", "cmd_log_call", "invalid value: integer `9223372036854775808`, expected i64")]),
            ("cmd_log_call", "{remote: 'sip:\\ud800', duration: 1, direction: 'in'}",
             ["err", arg_error("remote", "cmd_log_call", 'invalid value: string "sip:\\u{d800}", expected a string')]),
            ("cmd_foo", "new Uint8Array([0, 1])", ["err", "Command cmd_foo not found"]),
            # arguments that cannot be sent are refused at once, in the page
            ("cmd_hangup", "window.__deep(30000, 1)", ["err", "args cannot be sent: they nest deeper than 128 levels"]),
            ("cmd_get_history", "window.__deep(100000, 1)", ["err", "args cannot be sent: they nest deeper than 128 levels"]),
            ("cmd_hangup", "window.__deep(127, [])", ["ok", None]),
            ("cmd_hangup", "window.__deep(128, [])", ["err", "args cannot be sent: they nest deeper than 128 levels"]),
            ("cmd_hangup", "(() => { const a = {}; a.a = a; return a; })()",
             ["err", lambda e: e.startswith("args cannot be sent: ")]),
            ("cmd_hangup", "new Float32Array(2)", ["err", "args must be an object or a Uint8Array"]),
            ("cmd_hangup", "() => 1", ["err", "args must be an object or a Uint8Array"]),
        ]
        run_table(app, cases)

        # Exact values back: a logged call with 1 MB of non-ASCII text, NUL and a BigInt duration.
        remote = "\u00e9" * (1 << 19) + "\u0000\U0001F600"
        got = app.s.settle("__VN_SHELL__.core.invoke('cmd_log_call', {remote: %s, duration: 62n, direction: 'in'})"
                           ".then(() => __VN_SHELL__.core.invoke('cmd_get_history'))" % json.dumps(remote))
        e2e.equal(got[0], "ok", "history after logging")
        e2e.equal(len(got[1]), 1, "one row")
        e2e.check(got[1][0]["remote"] == remote, "the remote comes back exactly")
        e2e.equal(got[1][0]["duration"], 62, "BigInt duration")
        check_process_alive(app)
    finally:
        app.close()


def check_process_alive(app):
    e2e.check(page_alive(app), "the page still answers")


def children(pid):
    """The ids of the processes whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        found.append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    return found


def web_processes(app):
    """The application's live web processes (the application runs under the driver, directly or
    through the watcher of shell/watched_app.py)."""
    found = set()
    below = children(app.driver.proc.pid)
    while below:
        pid = below.pop()
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                if b"WebKitWebProcess" in f.read():
                    found.add(pid)
                    continue
        except OSError:
            continue
        below.extend(children(pid))
    return found


def case_web_process(home):
    """Arguments posted past the page-side script that kill the web process: the page comes back."""
    log = os.path.join(e2e.OUT, "webdriver.log")
    start = os.path.getsize(log) if os.path.exists(log) else 0
    app = e2e.App(home)
    try:
        before = web_processes(app)
        e2e.check(before, "the page's web process is found")
        try:
            app.s.js("let v = 1; for (let i = 0; i < 30000; i++) v = [v];"
                     "window.webkit.messageHandlers.vnShell.postMessage({cmd: 'cmd_hangup', args: v}).catch(() => {});")
        except e2e.wd.WebDriverError:
            pass  # the automation session ends with the page's process

        # The application logs the loss and loads the page again in a new web process, which
        # draws the sign-in screen.
        def reloaded():
            with open(log, errors="replace") as f:
                f.seek(start)
                return "the page's web process crashed; loading the page again" in f.read()
        e2e.wait_until(reloaded, "the loss of the page logged", timeout=60)
        e2e.wait_until(lambda: web_processes(app) - before, "a new web process for the page", timeout=60)
        e2e.wait_until(lambda: x11.screenshot(app.window, os.path.join(e2e.OUT, "reloaded.png")) > 0.02,
                       "a drawn page after the reload", timeout=60)
    finally:
        app.close()


def safe_alive(app):
    try:
        return page_alive(app)
    except Exception:  # noqa: BLE001 - the page may be loading again
        return False


class Billing:
    """An HTTPS billing stand-in: "nul" is refused with an error text holding a NUL, "redirect"
    sends the client to a plain-HTTP address, which records every request it gets."""

    def __init__(self, certs):
        self.plain_hits = []
        billing = self

        class Plain(http.server.BaseHTTPRequestHandler):
            def do_GET(self):  # noqa: N802
                billing.plain_hits.append(self.path)
                self._reply(200, {"ok": True, "domain": "d", "extension": "e", "password": "p"})

            def _reply(self, status, body):
                data = json.dumps(body).encode()
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        class Secure(Plain):
            def do_GET(self):  # noqa: N802
                token = self.path.split("token=", 1)[-1]
                if token == "nul":
                    return self._reply(200, {"ok": False, "error": "before\u0000after"})
                if token == "redirect":
                    self.send_response(302)
                    self.send_header("Location", "http://127.0.0.1:%d%s" % (billing.plain.server_port, self.path))
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return None
                return self._reply(200, {"ok": True, "domain": "d", "extension": "e", "password": "p"})

        self.plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Plain)
        self.secure = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Secure)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(certs, "server.pem"), os.path.join(certs, "server.key"))
        self.secure.socket = context.wrap_socket(self.secure.socket, server_side=True)
        for server in (self.plain, self.secure):
            threading.Thread(target=server.serve_forever, daemon=True).start()
        self.host = "127.0.0.1:%d" % self.secure.server_port

    def stop(self):
        for server in (self.plain, self.secure):
            server.shutdown()


def case_credentials(home):
    """Refused values store nothing; hand-off texts pass unchanged; no HTTPS-to-HTTP redirect."""
    certs = tempfile.mkdtemp(prefix="vn-e2e-certs-")
    subprocess.run(["bash", os.path.join(SOURCE, "tests", "fixtures", "tls", "make_test_certs.sh"), certs], check=True)
    billing = Billing(certs)
    os.environ.update(VARNOK_BILLING_HOST=billing.host, VARNOK_HTTP_CA_FILE=os.path.join(certs, "ca.pem"))
    app = e2e.App(home)
    try:
        s = app.s
        save = "__VN_SHELL__.core.invoke('cmd_save_credentials', {domain: %s, ext: %s, pass: %s})"
        load = "__VN_SHELL__.core.invoke('cmd_load_saved_credentials')"
        e2e.equal(s.settle(save % ("'sip.example'", "'201'", "'pw'")), ["ok", None], "a sound account saved")
        for values, position in [(("'sip.\\u0000x'", "'201'", "'pw'"), 4), (("'sip.example'", "'2\\u00001'", "'pw'"), 1),
                                 (("'sip.example'", "'201'", "'\\u0000'"), 0)]:
            e2e.equal(s.settle(save % values), ["err", NUL_MSG % position], "save %r" % (values,))
            e2e.equal(s.settle(load), ["ok", {"domain": "sip.example", "extension": "201", "password": "pw"}],
                      "the stored account after refusing %r" % (values,))

        token = "__VN_SHELL__.core.invoke('cmd_handle_token', {token: '%s'}).catch((e) => [typeof e, e])"
        e2e.equal(s.settle(token % "nul"), ["ok", ["string", "before\u0000after"]], "hand-off error text unchanged")
        e2e.equal(s.settle(token % "redirect"),
                  ["ok", ["string", "error following redirect for url (https://%s%s)" % (billing.host, HANDOFF_PATH)]],
                  "a redirect from HTTPS to HTTP")
        e2e.equal(billing.plain_hits, [], "nothing reached the plain-HTTP address")
        e2e.equal(s.settle(load), ["ok", {"domain": "sip.example", "extension": "201", "password": "pw"}],
                  "the stored account after the refused hand-offs")
    finally:
        app.close()
        billing.stop()


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    os.environ["VARNOK_BILLING_HOST"] = "billing.e2e.test"
    os.environ["VARNOK_SIP_HOST"] = "127.0.0.1"
    CASES[sys.argv[1]](e2e.Home())
    print("ok", sys.argv[1])
