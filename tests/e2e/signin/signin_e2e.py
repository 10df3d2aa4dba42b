"""The sign-in form and the keypad as a user meets them: the real application, its engine, the
loopback SIP services (VN_SIP_RUN) and a real keyring on the session bus.

Run inside the shell tier's gui_session.sh and keyring_session.sh: python3 signin_e2e.py <case>.
The phone signs in to "localhost" as 1001; extension 2000 is a peer that answers. What the
registrar relayed is read from its log, which names every request it receives and every reply it
relays back.
"""

import os
import random
import re
import socket
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "shell"))

import shell_e2e as e2e  # noqa: E402  (the shell tier's private home and app under WebDriver)
import webdriver as wd  # noqa: E402
import watched_app  # noqa: E402
import x11  # noqa: E402

RUN = os.environ["VN_SIP_RUN"]
OUT = e2e.OUT
DOMAIN, EXTENSION, PASSWORD = "localhost", "1001", "secret1001"
WRONG_PASSWORD = "not-the-password"
PEER = "2000"
PEER_SIP_PORT = 5072
FAILED_TEXT = "Registration failed. Check credentials and try again."
UNKNOWN_EXTENSION = "1099"
# Under routed_server.sh the registrar also listens on the namespace's routed address, which has
# the name ROUTED_HOST: a phone pointed there loses it for real when that address and the default
# route go.
ROUTED_ADDR = os.environ.get("VN_SIP_LISTEN_ROUTED", "")
ROUTED_HOST = os.environ.get("VARNOK_SIP_HOST", "") if ROUTED_ADDR else ""
ENTER = "\ue007"

check, equal, wait_until = e2e.check, e2e.equal, e2e.wait_until


class RegistrarLog:
    """The loopback registrar's log from the moment this object is made."""

    def __init__(self):
        self.path = os.path.join(RUN, "logs", "kamailio.log")
        self.start = os.path.getsize(self.path)

    def lines(self):
        with open(self.path, errors="replace") as f:
            f.seek(self.start)
            return f.read().splitlines()

    def wait(self, pattern, what, timeout=30):
        regex = re.compile(pattern)
        return wait_until(lambda: [l for l in self.lines() if regex.search(l)],
                          "the registrar to see %s" % what, timeout)


def registers_of(lines, user):
    """The REGISTERs from `user` among the registrar's log lines."""
    return [l for l in lines if re.search(r"REQ REGISTER .* user=%s$" % user, l)]


def ip(*args):
    subprocess.run(["ip", *args], check=True)


def registrar_gone():
    """The routed address and the default route go: the registrar at ROUTED_HOST is out of reach
    (loopback, where WebDriver and the peers are, stays)."""
    check(os.environ.get("VN_OWN_NETNS") == "1" and ROUTED_ADDR, "the network faults are made in a namespace of the test's own")
    ip("route", "del", "default")
    ip("addr", "del", ROUTED_ADDR + "/24", "dev", "lo")


def registrar_back():
    ip("addr", "add", ROUTED_ADDR + "/24", "dev", "lo")
    ip("route", "add", "default", "via", ROUTED_ADDR, "dev", "lo")


SIP_FIXTURES = os.path.join(HERE, "..", "..", "fixtures", "sip")
# How soon a phone registers once the registrar's name resolves again, with no other change: the
# network monitor judges again by itself at most 4 s apart while a lookup fails (one that hangs
# gives up after a few seconds), and the return it finds is retried at once, where the back-off of
# the registration would wait up to a minute and a phone that waits for a network change, forever.
NAME_BACK_WITHIN = 10


def name_service(change):
    """The registrar's name taken away ("down": no longer in the hosts file, and no name server can
    be reached) or given back ("back"), as routed_name.sh does, which checks it resolves so."""
    check(ROUTED_ADDR, "the name is taken away under routed_server.sh")
    subprocess.run(["bash", os.path.join(SIP_FIXTURES, "routed_name.sh"), change], check=True)


def present_certificate(pem, key):
    """From each new TLS connection on, the registrar presents the certificate `pem`, key `key`."""
    for source, name in ((pem, "server.pem"), (key, "server.key")):
        shutil.copyfile(source, os.path.join(RUN, "pki", name))
    subprocess.run(["kamcmd", "-s", "unix:" + os.path.join(RUN, "kam", "ctl.sock"), "tls.reload"],
                   check=True, stdout=subprocess.DEVNULL)


def trusted_certificate(folder):
    """A copy of the registrar's certificate from the services' CA, which the phone trusts, and of
    its key: [certificate, key]."""
    copies = [os.path.join(folder, "trusted.pem"), os.path.join(folder, "trusted.key")]
    for name, copy in zip(("server.pem", "server.key"), copies):
        shutil.copyfile(os.path.join(RUN, "pki", name), copy)
    return copies


def untrusted_certificate(folder):
    """A certificate for the registrar's name from a CA of its own, which the phone does not
    trust, and its key: [certificate, key]."""
    path = lambda name: os.path.join(folder, name)
    with open(path("untrusted.ext"), "w") as f:
        f.write("subjectAltName=DNS:%s\nextendedKeyUsage=serverAuth\n" % ROUTED_HOST)
    for command in (["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("other-ca.key"),
                     "-out", path("other-ca.pem"), "-days", "30", "-subj", "/CN=Other Test CA",
                     "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"],
                    ["req", "-newkey", "rsa:2048", "-nodes", "-keyout", path("untrusted.key"),
                     "-out", path("untrusted.csr"), "-subj", "/CN=" + ROUTED_HOST],
                    ["x509", "-req", "-in", path("untrusted.csr"), "-CA", path("other-ca.pem"),
                     "-CAkey", path("other-ca.key"), "-CAcreateserial", "-out", path("untrusted.pem"),
                     "-days", "30", "-extfile", path("untrusted.ext")]):
        subprocess.run(["openssl", *command], check=True, capture_output=True)
    return [path("untrusted.pem"), path("untrusted.key")]


class BusWithoutSecretService:
    """A session bus of the case's own, for the phones started after it: no Secret Service owns a
    name there, nor can one be started by it (it knows no services), unlike the session's bus,
    where keyring_session.sh runs one and gnome-keyring is activatable."""

    def __init__(self, folder):
        conf = os.path.join(folder, "bus.conf")
        with open(conf, "w") as f:
            f.write("<busconfig><type>session</type><listen>unix:path=%s</listen><auth>EXTERNAL</auth>"
                    "<policy context='default'><allow send_destination='*' eavesdrop='true'/>"
                    "<allow eavesdrop='true'/><allow own='*'/></policy></busconfig>" % os.path.join(folder, "bus"))
        self.proc = subprocess.Popen(["dbus-daemon", "--config-file=" + conf, "--nofork", "--print-address"],
                                     stdout=subprocess.PIPE, text=True)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.proc.stdout.readline().strip()
        for method in ("ListNames", "ListActivatableNames"):
            names = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                    "/org/freedesktop/DBus", "org.freedesktop.DBus." + method],
                                   check=True, capture_output=True, text=True).stdout
            check("org.freedesktop.secrets" not in names, "%s of the bus: %s" % (method, names))

    def close(self):
        self.proc.terminate()
        self.proc.wait()


# What the page shows at one moment: the screens, the registration state, the keypad's badge, the
# compact bar's line, the form's failure line and the state of the page's call.
LOOK = ("return {screens: [...document.querySelectorAll('#app > .screen')]"
        ".filter((s) => !s.classList.contains('hidden')).map((s) => s.id),"
        " state: VNApp.registrationState,"
        " badge: document.getElementById('dp-status-text').textContent,"
        " bar: document.getElementById('mini-sub').textContent,"
        " error: document.getElementById('login-error').textContent,"
        " call: VNApp.activeCall && VNApp.activeCall.state}")


def watch(session, seconds=None, until=None, timeout=60):
    """Samples what the page shows every half second, for `seconds`, or until `until` (a
    condition on a sample) holds, at most `timeout` seconds; gives the samples."""
    samples = []
    deadline = time.monotonic() + (seconds if seconds is not None else timeout * watched_app.WAIT_SCALE)
    while time.monotonic() < deadline:
        samples.append(session.js(LOOK))
        if until and until(samples[-1]):
            return samples
        time.sleep(0.5)
    check(until is None, "timed out watching the page for its end state; last seen %r" % (samples[-1:],))
    return samples


def record_registrations(session):
    """From now on the page keeps the registration states its hub fires (taken by `registrations`)."""
    session.js("if (window.__vnRegistrations) { window.__vnRegistrations.length = 0; return; }"
               "window.__vnRegistrations = [];"
               "document.addEventListener('vn:registration', (e) => window.__vnRegistrations.push(e.detail.state));")


def registrations(session):
    """The registration states fired since the last call (or since `record_registrations`)."""
    return session.js("return window.__vnRegistrations.splice(0)")


def steady(session, screen, seconds, what):
    """For `seconds` the page stays on `screen` at "ok", its badge Online, with no other state fired."""
    record_registrations(session)
    samples = watch(session, seconds)
    drops = [l for l in samples if l["screens"] != ["screen-" + screen] or l["state"] != "ok" or l["badge"] != "Online"]
    check(not drops, "%s: the page left %s at ok/Online: %r" % (what, screen, drops[:3]))
    fired = registrations(session)
    check(all(state == "ok" for state in fired), "%s: registration states fired meanwhile: %r" % (what, fired))


def registrar_contacts(user):
    """The contacts the registrar holds for `user`: a REGISTER without Contact to its UDP side
    (peers on loopback UDP are trusted there) is a query."""
    tag = str(random.getrandbits(48))
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        sock.bind(("127.0.0.1", 0))
        sock.settimeout(2)
        request = ("REGISTER sip:localhost SIP/2.0\r\n"
                   "Via: SIP/2.0/UDP 127.0.0.1:%d;branch=z9hG4bK%s;rport\r\n"
                   "Max-Forwards: 70\r\nFrom: <sip:%s@localhost>;tag=%s\r\nTo: <sip:%s@localhost>\r\n"
                   "Call-ID: query%s@127.0.0.1\r\nCSeq: 1 REGISTER\r\nContent-Length: 0\r\n\r\n"
                   % (sock.getsockname()[1], tag, user, tag, user, tag))
        sock.sendto(request.encode(), ("127.0.0.1", 5080))
        answer = sock.recv(8192).decode(errors="replace")
    check(answer.startswith("SIP/2.0 200"), "the registrar's answer to the query: %r" % answer[:80])
    return sum(line.count("<sip:") for line in answer.splitlines() if line.startswith(("Contact:", "m:")))


def baresip(command):
    """One line to the console of the services' baresip (1002)."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        sock.sendto((command + "\n").encode(), ("127.0.0.1", 5555))


APP_LOG = os.path.join(OUT, "webdriver.log")  # the application's output, collected by WebDriver


def phone_errors(since):
    """The engine's error lines written after byte offset `since` of the application's output."""
    with open(APP_LOG, "rb") as f:
        f.seek(since)
        return [l.rstrip() for l in f.read().decode(errors="replace").splitlines() if "[engine] [error]" in l][-6:]


class Phone:
    """The application under WebDriver in the given private home, pointed at the registrar."""

    def __init__(self, home, host=DOMAIN):
        os.environ.update(VARNOK_SIP_HOST=host, VARNOK_SIP_CA_FILE=os.path.join(RUN, "pki", "ca.pem"),
                          VARNOK_STUN_HOST="127.0.0.1", VARNOK_BILLING_HOST="billing.e2e.test",
                          PULSE_SERVER="unix:%s/pulse/native" % RUN)
        self.app = e2e.App(home)
        self.s, self.window = self.app.s, self.app.window

    def close(self):
        self.app.close()

    def js(self, script, *args):
        return self.s.js(script, *args)

    def type(self, css, text):
        self.s.cmd("POST", "/element/%s/value" % self.s.find(css), {"text": text})

    def clear(self, css):
        self.s.cmd("POST", "/element/%s/clear" % self.s.find(css), {})

    def click(self, css):
        self.s.click(self.s.find(css))

    def text(self, css):
        return self.js("return document.querySelector(arguments[0]).textContent", css)

    def shown(self):
        return self.js("return [...document.querySelectorAll('#app > .screen')]"
                       ".filter((s) => !s.classList.contains('hidden')).map((s) => s.id)")

    def wait_screen(self, name, timeout=30):
        self.s.wait_for("!document.getElementById('screen-%s').classList.contains('hidden')" % name, timeout)
        equal(self.shown(), ["screen-" + name], "the screens shown")

    def fill_form(self, password, extension=EXTENSION):
        for css in ("#login-domain", "#login-ext", "#login-pass"):
            self.clear(css)
        self.type("#login-domain", DOMAIN)
        self.type("#login-ext", extension)
        self.type("#login-pass", password)

    def badge(self):
        return self.js("return [document.getElementById('dp-status').className, "
                       "document.getElementById('dp-status-text').textContent]")

    def record_calls(self):
        """From now on the page's call events are kept, each as [state, remote] (calls())."""
        self.js("window.__vnCalls = [];"
                "document.addEventListener('vn:call', (e) => window.__vnCalls.push([e.detail.state, e.detail.remote]));")

    def calls(self):
        return self.js("return window.__vnCalls")

    def wait_registered(self, timeout=60):
        """"ok" and the keypad within `timeout` seconds; the badge Online."""
        self.s.wait_for("VNApp.registrationState === 'ok' && "
                        "!document.getElementById('screen-dialpad').classList.contains('hidden')", timeout)
        equal(self.shown(), ["screen-dialpad"], "the screens shown")
        equal(self.badge(), ["status-badge ok", "Online"], "the keypad's badge")

    def state(self):
        return self.js("return VNApp.registrationState")

    def wait_failed(self, timeout=60, text=FAILED_TEXT, badge=("status-badge fail", "Failed")):
        self.s.wait_for("VNApp.registrationState === 'failed'", timeout)
        self.wait_screen("login")
        self.s.wait_for("!document.getElementById('login-connect').disabled")
        equal(self.js("const e = document.getElementById('login-error');"
                      "return [e.textContent, e.classList.contains('visible'), getComputedStyle(e).display !== 'none']"),
              [text, True, True], "the failure line")
        equal(self.text("#login-connect"), "Connect", "the button's caption")
        if badge:
            equal(self.badge(), list(badge), "the keypad's badge behind the form")
        else:
            check(self.badge()[1] != "Online", "the keypad's badge behind the form is not Online")

    def sign_in(self, password=PASSWORD, extension=EXTENSION):
        self.wait_screen("login")
        self.fill_form(password, extension)
        self.type("#login-pass", ENTER)

    def screenshot(self, name):
        # Once the fonts are in and the entry animations (all but the endless ones) have played.
        self.s.wait_for("document.fonts.status === 'loaded' && document.getAnimations().every("
                        "(a) => a.playState !== 'running' || a.effect.getTiming().iterations === Infinity)")
        # A window just resized may still be blank until it is drawn again.
        path = os.path.join(OUT, name + ".png")
        try:
            wait_until(lambda: x11.screenshot(self.window, path) > 0.02, "the screenshot %s to show a drawn page" % name, 10)
        except AssertionError:
            raise AssertionError("the screenshot %s shows a blank window (%s)" % (name, path))


def case_form(home):
    registrar = RegistrarLog()
    phone = Phone(home)
    try:
        phone.wait_screen("login")
        # The Arabic form first: right to left, its texts from the catalogue; then back to English.
        phone.click(".lang-btn[data-lang='ar']")
        phone.s.wait_for("document.documentElement.dir === 'rtl'")
        check(phone.text("#login-connect") != "Connect", "the Arabic caption of Connect")
        phone.screenshot("signin-arabic")
        phone.click(".lang-btn[data-lang='en']")
        phone.s.wait_for("document.documentElement.dir !== 'rtl' && "
                         "document.getElementById('login-connect').textContent === 'Connect'")

        # A wrong password: the registrar refuses it and the form comes back usable, with its
        # failure text.
        phone.fill_form(WRONG_PASSWORD)
        phone.click("#login-connect")
        registrar.wait(r"REQ REGISTER sip:localhost from 127\.0\.0\.1:\d+/tls", "the REGISTER")
        phone.wait_failed()
        phone.screenshot("signin-failed")

        # The right one, sent with Enter in the password field: the keypad and its badge "Online".
        phone.clear("#login-pass")
        phone.type("#login-pass", PASSWORD + ENTER)
        phone.wait_registered()
        equal(phone.js("const e = document.getElementById('login-error');"
                       "return [e.textContent, e.classList.contains('visible')]"), ["", False],
              "the failure line once registered")
        equal(phone.js("return window._vnDomain"), DOMAIN, "the domain the keypad calls in")
        phone.screenshot("keypad")
    finally:
        phone.close()


def case_saved_account(home):
    # A wrong password is stored before the registrar refuses it.
    phone = Phone(home)
    try:
        phone.sign_in(WRONG_PASSWORD)
        phone.wait_failed()
    finally:
        phone.close()

    # The next start registers with that account by itself, fails, and shows the form again;
    # the user signs in with the right password.
    phone = Phone(home)
    try:
        phone.wait_failed()
        equal(phone.js("return ['login-domain', 'login-ext', 'login-pass']"
                       ".map((id) => document.getElementById(id).value)"), ["", "", ""],
              "the form is empty: the attempt came from the stored account")
        phone.sign_in(PASSWORD)
        phone.wait_registered()
    finally:
        phone.close()

    # The next start signs in with the stored, corrected account and never asks.
    registrar = RegistrarLog()
    phone = Phone(home)
    try:
        phone.js("window.__vnLoginShownLater = false;"
                 "new MutationObserver(() => {"
                 "  if (!document.getElementById('screen-login').classList.contains('hidden'))"
                 "    window.__vnLoginShownLater = true;"
                 "}).observe(document.getElementById('app'), {subtree: true, attributes: true, attributeFilter: ['class']});")
        phone.wait_registered()
        registrar.wait(r"REQ REGISTER sip:localhost from 127\.0\.0\.1:\d+/tls", "the REGISTER")
        equal(phone.js("return [window._vnDomain, document.getElementById('login-domain').value,"
                       " window.__vnLoginShownLater]"), [DOMAIN, "", False],
              "signed in from the stored account, the form never brought back")
    finally:
        phone.close()


def case_keyboard_call(home):
    phone = Phone(home)
    try:
        phone.sign_in()
        phone.wait_registered()
        phone.record_calls()
        registrar = RegistrarLog()

        # Typed on the real keyboard into the window, wherever the page's focus is (here it was
        # last in the sign-in form's password field, now hidden).
        x11.key(phone.window, *PEER, "Return")
        phone.wait_screen("call")
        phone.s.wait_for("document.getElementById('call-state-text').textContent === 'Connected'", 30)
        equal(phone.js("return document.getElementById('dp-number').value"), PEER, "the number on the keypad")
        equal(phone.js("return document.getElementById('login-pass').value === arguments[0]", PASSWORD), True,
              "the keys typed went to the keypad, not into the hidden password field")
        registrar.wait(r"REQ INVITE sip:%s@localhost from 127\.0\.0\.1:\d+/tls" % PEER, "the INVITE")
        registrar.wait(r"RPL 200 OK for INVITE from 127\.0\.0\.1:%d/udp" % PEER_SIP_PORT, "the peer's answer")
        invites = [l for l in registrar.lines() if re.search(r"REQ INVITE sip:%s@" % PEER, l)]
        # One call: a digest challenge makes the phone send the INVITE twice at most.
        check(len(invites) <= 2, "one call placed, the registrar saw:\n" + "\n".join(invites))
        phone.s.wait_for("document.getElementById('call-timer').textContent >= '00:01'", 30)
        phone.screenshot("call")

        hangup_log = os.path.getsize(APP_LOG)
        phone.click("#call-hangup")
        phone.wait_screen("dialpad")
        calls = phone.calls()
        states = [state for state, _ in calls]
        check("connected" in states and states[-1] == "released", "call events on the page: %r" % calls)
        check(all(PEER in remote for _, remote in calls), "every call event names the peer: %r" % calls)
        equal(phone.badge(), ["status-badge ok", "Online"], "the badge after the call")

        # The compact bar, for a look at it.
        phone.click("#dp-mini")
        phone.wait_screen("mini")
        phone.s.wait_for("window.innerHeight < 200")
        phone.screenshot("compact-bar")

        # The hang-up reached the peer through the registrar, and the peer confirmed it.
        try:
            registrar.wait(r"REQ BYE sip:%s@" % PEER, "the BYE", timeout=20)
        except AssertionError as e:
            raise AssertionError("%s; the phone's own log says:\n%s" % (e, "\n".join(phone_errors(hangup_log))))
        registrar.wait(r"RPL 200 OK for BYE from 127\.0\.0\.1:%d/udp" % PEER_SIP_PORT, "the peer's BYE answer")
    finally:
        phone.close()


def case_keyboard_settings(home):
    phone = Phone(home)
    try:
        phone.sign_in()
        phone.wait_registered()
        phone.record_calls()
        registrar = RegistrarLog()
        x11.key(phone.window, *PEER)
        phone.s.wait_for("document.getElementById('dp-number').value === '%s'" % PEER)
        # Tab through the keypad's controls, one at a time, to the Settings button of the bottom bar.
        for _ in range(30):
            if phone.js("window.__vnFocus = document.activeElement; return document.activeElement?.id") == "nav-settings":
                break
            x11.key(phone.window, "Tab")
            phone.s.wait_for("document.activeElement !== window.__vnFocus")
        equal(phone.js("return document.activeElement?.id"), "nav-settings", "the focus after Tab")
        x11.key(phone.window, "Return")
        phone.wait_screen("settings")
        time.sleep(3)  # time for a call placed all the same to reach the registrar; nothing to await
        equal(phone.shown(), ["screen-settings"], "the screens shown after Enter")
        equal(phone.calls(), [], "call events on the page")
        invites = [l for l in registrar.lines() if "REQ INVITE" in l]
        equal(invites, [], "INVITEs at the registrar")
    finally:
        phone.close()


def case_no_route(home):
    """Run in a network namespace of its own (own_network.sh): no default route, the registrar on
    loopback, which can still be reached: the phone signs in."""
    ip("route", "del", "default")
    phone = Phone(home)
    try:
        phone.sign_in(PASSWORD)
        phone.wait_registered()
    finally:
        phone.close()


def case_no_network(home):
    """Run under routed_server.sh (the registrar also at a routed address): Connect while it is out
    of reach gives the network's failure text, not the credentials', and Connect stays usable;
    once the network is back the phone signs in by itself."""
    registrar_gone()
    phone = Phone(home, ROUTED_HOST)
    try:
        phone.sign_in(PASSWORD)
        phone.wait_failed(timeout=30, text=phone.js("return vnT('login.err.network')"), badge=None)
        check(phone.text("#login-error") != FAILED_TEXT, "the failure line does not blame the credentials")
        phone.screenshot("signin-no-network")
        registrar_back()
        phone.wait_registered()
    finally:
        phone.close()


def case_refused_password(home):
    """A password the registrar refuses is not tried again: two minutes on the form see at most
    one more REGISTER of the account at the registrar."""
    registrar = RegistrarLog()
    phone = Phone(home)
    try:
        phone.sign_in(WRONG_PASSWORD)
        phone.wait_failed()
        seen = len(registrar.lines())
        samples = watch(phone.s, 120)
        check(all(l["screens"] == ["screen-login"] for l in samples), "the form stays: %r" %
              [l for l in samples if l["screens"] != ["screen-login"]][:3])
        again = registers_of(registrar.lines()[seen:], EXTENSION)
        check(len(again) <= 1, "REGISTERs of the refused account in the 2 minutes after:\n" + "\n".join(again))
        check(not phone.js("return document.getElementById('login-connect').disabled"), "Connect is usable")
    finally:
        phone.close()


def case_mistyped_extension(home):
    """An unknown extension, refused, then the right account: the phone stays signed in as that
    one (two minutes on the keypad at "ok"), the first is never tried again, and a call to the
    right one rings."""
    registrar = RegistrarLog()
    phone = Phone(home)
    try:
        phone.sign_in(PASSWORD, UNKNOWN_EXTENSION)
        phone.wait_failed()
        check(registers_of(registrar.lines(), UNKNOWN_EXTENSION), "the registrar saw the unknown extension")
        seen = len(registrar.lines())
        phone.fill_form(PASSWORD)
        phone.click("#login-connect")
        phone.wait_registered()
        steady(phone.s, "dialpad", 120, "signed in as %s after %s" % (EXTENSION, UNKNOWN_EXTENSION))
        again = registers_of(registrar.lines()[seen:], UNKNOWN_EXTENSION)
        check(not again, "REGISTERs of %s after the second Connect:\n%s" % (UNKNOWN_EXTENSION, "\n".join(again)))
        baresip("/dial sip:%s@127.0.0.1" % EXTENSION)
        phone.wait_screen("incoming")
        baresip("/hangup")
        phone.wait_screen("dialpad")
    finally:
        phone.close()


def case_sign_out_expired_challenge(home):
    """Run with services of its own whose digest nonces last 3 s (VN_SIP_NONCE_EXPIRE), so the
    un-REGISTER of the sign-out is challenged anew."""
    registrar = RegistrarLog()
    phone = Phone(home)
    try:
        phone.sign_in(PASSWORD)
        phone.wait_registered()
        equal(registrar_contacts(EXTENSION), 1, "the phone's contacts at the registrar")
        time.sleep(4)  # the nonce's lifetime runs out; nothing to await
        phone.click("#nav-settings")
        phone.wait_screen("settings")
        phone.click("#settings-signout")
        phone.wait_screen("login")
        phone.s.wait_for("VNApp.registrationState === 'none'", 15)
        wait_until(lambda: registrar_contacts(EXTENSION) == 0, "the registrar to hold no contact of 1001", 15)
        # A call from 1002 is refused by the registrar and never reaches the signed-out phone.
        baresip("/dial sip:%s@127.0.0.1" % EXTENSION)
        registrar.wait(r"REQ INVITE sip:%s@127\.0\.0\.1 from 127\.0\.0\.1:\d+/udp" % EXTENSION, "1002's INVITE")
        time.sleep(1)
        baresip("/hangup")
        equal(phone.shown(), ["screen-login"], "the screens shown after the call from 1002")
        equal(phone.js("return VNApp.activeCall"), None, "the page's active call")
    finally:
        phone.close()


def case_name_back_after_network(home):
    """Run under routed_server.sh: signed in, the network gone for 5 s and back without the
    registrar's name, which comes back 10 s later with no change of the network: the phone
    registers again by itself, and stays so."""
    phone = Phone(home, ROUTED_HOST)
    try:
        phone.sign_in(PASSWORD)
        phone.wait_registered()
        gone = time.monotonic()
        registrar_gone()
        name_service("down")
        time.sleep(max(0, gone + 5 - time.monotonic()))
        registrar_back()
        time.sleep(10)
        check(phone.state() != "ok", "the phone is not registered while the name does not resolve")
        name_service("back")
        phone.wait_registered(NAME_BACK_WITHIN)
        steady(phone.s, "dialpad", 30, "registered again once the name resolves")
    finally:
        phone.close()


def case_form_without_name(home):
    """Run under routed_server.sh: Connect while the registrar's name does not resolve gives the
    network's failure text; once it resolves the phone signs in by itself."""
    name_service("down")
    phone = Phone(home, ROUTED_HOST)
    try:
        phone.sign_in(PASSWORD)
        phone.wait_failed(timeout=30, text=phone.js("return vnT('login.err.network')"), badge=None)
        name_service("back")
        phone.wait_registered(NAME_BACK_WITHIN)
    finally:
        phone.close()


def case_saved_account_without_name(home):
    """Run under routed_server.sh: a start with the stored account while the registrar's name does
    not resolve (the route up); once it resolves, 15 s later, the phone registers by itself."""
    phone = Phone(home, ROUTED_HOST)
    try:
        phone.sign_in(PASSWORD)
        phone.wait_registered()
    finally:
        phone.close()
    name_service("down")
    phone = Phone(home, ROUTED_HOST)
    try:
        time.sleep(15)
        check(phone.state() != "ok", "the phone is not registered while the name does not resolve")
        name_service("back")
        phone.wait_registered(NAME_BACK_WITHIN)
    finally:
        phone.close()


def case_refused_network_loss(home):
    """Run under routed_server.sh: a refused password, then the network gone for 5 s and back:
    the account is not tried again (no REGISTER of it in the minute after) and the form keeps
    the credentials' failure text."""
    registrar = RegistrarLog()
    phone = Phone(home, ROUTED_HOST)
    try:
        phone.sign_in(WRONG_PASSWORD)
        phone.wait_failed()
        seen = len(registrar.lines())
        registrar_gone()
        time.sleep(5)
        registrar_back()
        samples = watch(phone.s, 60)
        again = registers_of(registrar.lines()[seen:], EXTENSION)
        check(not again, "REGISTERs of the refused account after the network's loss:\n" + "\n".join(again))
        moved = [l for l in samples if l["screens"] != ["screen-login"] or l["error"] != FAILED_TEXT]
        check(not moved, "the form with the credentials' text stays: %r" % moved[:3])
    finally:
        phone.close()


# The network back-off's first steps: a failure is retried 5 s later, and so is the next one.
FIRST_RETRY = 5


def case_untrusted_registrar(home):
    """Run under routed_server.sh: a registrar whose certificate no trusted authority signed
    gives the untrusted text, Connect usable; once it presents a trusted one the phone signs in
    by itself at the next retry."""
    trusted = trusted_certificate(home.dir)
    present_certificate(*untrusted_certificate(home.dir))
    phone = Phone(home, ROUTED_HOST)
    try:
        phone.sign_in(PASSWORD)
        phone.wait_failed(timeout=15, text=phone.js("return vnT('login.err.untrusted')"), badge=None)
        failed = time.monotonic()
        present_certificate(*trusted)
        # Before the retry after the next one would be due.
        phone.wait_registered(failed + 2 * FIRST_RETRY - time.monotonic())
    finally:
        phone.close()


def case_no_keyring(home):
    """Run under routed_server.sh with no Secret Service on the phone's session bus: Connect
    cannot store the account, says so, Connect usable, and registers nothing."""
    bus = BusWithoutSecretService(home.dir)
    registrar = RegistrarLog()
    phone = Phone(home, ROUTED_HOST)
    try:
        phone.sign_in(PASSWORD)
        phone.s.wait_for("document.getElementById('login-error').classList.contains('visible') && "
                         "!document.getElementById('login-connect').disabled", 15)
        equal(phone.text("#login-error"), phone.js("return vnT('login.err.keyring')"), "the failure line")
        # A registration started with Connect would reach the registrar within a second or two.
        time.sleep(5 * watched_app.WAIT_SCALE)
        equal(registers_of(registrar.lines(), EXTENSION), [], "REGISTERs at the registrar")
    finally:
        phone.close()
        bus.close()


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    e2e.PORTS = (47700, 47800)
    CASES[sys.argv[1]](e2e.Home())
    print("ok", sys.argv[1])
