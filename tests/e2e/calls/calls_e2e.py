"""Calls as a user makes them: the real application, its engine and the loopback SIP services.

Run inside gui_session.sh and calls_session.sh: python3 calls_e2e.py <case>. The SIP services
are the loopback fixture started in VN_SIP_RUN; the far end is a baresip peer (sip_peer.py), and
what reaches it is read off the wire (loopback_watch.py). The phone signs in with the form as
1001, and its microphone is a 1000 Hz sine source, so that silence on the wire means muted.
"""

import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "shell"))

import shell_e2e as e2e  # noqa: E402  (shared checks of the shell tier)
import watched_app  # noqa: E402  (how the application ended)
import webdriver as wd  # noqa: E402  (the shell tier's WebDriver client)
import x11  # noqa: E402
from loopback_watch import LoopbackWatch, level  # noqa: E402
from sip_peer import DISPLAY_NAME, EXTENSION, RTP_PORTS, SIP_PORT, SipPeer  # noqa: E402

APP = os.environ["VN_APP"]
RUN = os.environ["VN_SIP_RUN"]
OUT = os.environ.get("VN_E2E_OUT", tempfile.gettempdir())
PORTS = (47500, 47600)
TITLE = "Varnok Phone"
ACCOUNT = ("localhost", "1001", "secret1001")
PULSE = "unix:%s/pulse/native" % RUN

# RMS of mu-law samples: the sine source gives about 2000 through the engine, a muted line 0.
LOUD = 200
QUIET = 50
PACKETS_PER_SECOND = 50


check, equal, wait_until = e2e.check, e2e.equal, e2e.wait_until


def pactl(*args):
    return subprocess.run(["pactl", "-s", PULSE, *args], check=True, capture_output=True, text=True).stdout.strip()


class Microphone:
    """A sine source on the fixture's sound server, made the default source for the phone."""

    NAME = "Sine source at 1000 Hz"

    def __init__(self):
        self.module = pactl("load-module", "module-sine-source", "source_name=vn_calls_mic",
                            "rate=48000", "frequency=1000")
        pactl("set-default-source", "vn_calls_mic")

    def close(self):
        pactl("unload-module", self.module)


class Phone:
    """The application under WebDriver, signed in through its form."""

    def __init__(self, host="localhost"):
        home = os.environ["HOME"]
        os.environ.update(VARNOK_SIP_HOST=host, VARNOK_SIP_CA_FILE=os.path.join(RUN, "pki", "ca.pem"),
                          VARNOK_STUN_HOST="127.0.0.1", VARNOK_ENGINE_DATA_DIR=os.path.join(home, "engine-data"),
                          VARNOK_BILLING_HOST="billing.e2e.test", PULSE_SERVER=PULSE)
        self.driver = wd.Driver(PORTS, os.path.join(OUT, "webdriver.log"))
        try:
            self.s = self.driver.session(APP, ["--automation"])
            self.s.wait_for("document.readyState === 'complete' && window.VNApp && window.VN")
            self.window = x11.wait_windows(TITLE, 1)[0]
        except Exception:
            self.driver.stop()
            raise

    def close(self):
        try:
            self.s.delete()
        except wd.WebDriverError:
            pass
        self.driver.stop()

    def click(self, css):
        self.s.click(self.s.find(css))

    def type(self, css, text):
        self.s.cmd("POST", "/element/%s/value" % self.s.find(css), {"text": text})

    def text(self, css):
        return self.s.js("return document.querySelector(arguments[0]).textContent", css)

    def has_class(self, css, name):
        return self.s.js("return document.querySelector(arguments[0]).classList.contains(arguments[1])", css, name)

    def wait_screen(self, name, timeout=30):
        self.s.wait_for("!document.getElementById('screen-%s').classList.contains('hidden')" % name, timeout)

    def sign_in(self):
        self.wait_screen("login")
        domain, ext, password = ACCOUNT
        self.type("#login-domain", domain)
        self.type("#login-ext", ext)
        self.type("#login-pass", password)
        self.click("#login-connect")
        self.s.wait_for("VNApp.registrationState === 'ok'", 30)
        self.wait_screen("dialpad")

    def use_microphone(self, name_part):
        """Selects the input device whose name holds `name_part`, with the command the settings
        screen uses (the phone otherwise takes the desktop's default source)."""
        devices = self.s.settle("VN.listAudioDevices()")
        equal(devices[0], "ok", "device list")
        ids = [d["id"] for d in devices[1] if d["kind"] in ("input", "both") and name_part in d["name"]]
        check(ids, "no input device named like %r in %r" % (name_part, devices[1]))
        equal(self.s.settle("VN.setInputDevice(%s)" % json.dumps(ids[0])), ["ok", None], "input device")

    def history(self):
        result = self.s.settle("VN.getHistory()")
        equal(result[0], "ok", "history read")
        return result[1]

    def screenshot(self, name):
        self.s.wait_for("document.fonts.status === 'loaded'")
        spread = x11.screenshot(self.window, os.path.join(OUT, name + ".png"))
        check(spread > 0.02, "the screenshot %s shows a drawn page (spread %.3f)" % (name, spread))


class Scene:
    """The peer, the wire watch, the microphone and the phone of one case, closed in reverse."""

    def __init__(self):
        self.closers = []
        try:
            self.watch = LoopbackWatch(SIP_PORT, RTP_PORTS)
            self.closers.append(self.watch.stop)
            self.peer = SipPeer(os.path.join(os.environ["HOME"], "peer"), os.path.join(OUT, "peer.log"))
            self.closers.append(self.peer.stop)
            self.mic = Microphone()
            self.closers.append(self.mic.close)
            self.phone = Phone()
            self.closers.append(self.phone.close)
        except Exception:
            self.close()
            raise

    def close(self):
        for closer in reversed(self.closers):
            try:
                closer()
            except Exception as e:  # one failed clean-up must not keep the others from running
                print("clean-up failed:", e, file=sys.stderr)


def wait_connected(phone):
    phone.wait_screen("call")
    phone.s.wait_for("document.getElementById('call-state-text').textContent === 'Connected'")
    equal(phone.s.js("return document.getElementById('call-state-badge').className"), "status-badge ok", "badge")


def wait_counting(phone, seconds):
    wait_until(lambda: phone.text("#call-timer") >= "00:%02d" % seconds, "the call timer to reach %d s" % seconds)


def one_history_row(phone, direction, least_seconds):
    rows = wait_until(phone.history, "the history to hold the call")
    equal(len(rows), 1, "history rows (%r)" % rows)
    row = rows[0]
    equal((row["remote"], row["direction"]), (EXTENSION, direction), "history row")
    check(row["duration"] >= least_seconds, "duration %r should be at least %d s" % (row["duration"], least_seconds))
    return row


def audio_section(message):
    """The audio media description of a SIP message's SDP body."""
    body = message.split("\r\n\r\n", 1)[-1]
    return body.split("m=audio", 1)[-1].split("\nm=", 1)[0]


def gone_quiet(watch, since):
    """The phone's audio since packet `since` ends in a second of silent packets."""
    recent = watch.audio()[since:][-PACKETS_PER_SECOND:]
    return len(recent) == PACKETS_PER_SECOND and all(level([p]) < QUIET for p in recent)


def call_peer(phone, peer, count=1):
    # The keypad keeps the last number dialled: type it only when it is not there.
    if phone.s.js("return document.getElementById('dp-number').value") != EXTENSION:
        for digit in EXTENSION:
            phone.click(".dial-key[data-digit='%s']" % digit)
    phone.click("#dp-call")
    peer.wait_event("CALL_ESTABLISHED", count)
    wait_connected(phone)


def wait_tone(watch, since, what):
    wait_until(lambda: any(level([p]) > LOUD for p in watch.audio()[since:]), what, timeout=10)


def case_outgoing():
    scene = Scene()
    phone, peer, watch = scene.phone, scene.peer, scene.watch
    try:
        phone.sign_in()
        phone.use_microphone(Microphone.NAME)
        call_peer(phone, peer)
        connected_at = time.monotonic()
        equal(phone.text("#call-name"), EXTENSION, "the name of the far end")
        wait_counting(phone, 2)
        phone.screenshot("call-screen")

        # The microphone's tone reaches the peer while the call is not muted.
        wait_tone(watch, 0, "the microphone's tone at the peer")

        # Keypad digits reach the peer as telephone events, in order.
        phone.click("#call-dtmf-toggle")
        check(phone.has_class("#dtmf-panel", "open"), "the key panel unfolds")
        phone.s.wait_for("document.getElementById('dtmf-panel').getAnimations().length === 0")
        # One key at a time, each once the last one's event has been sent to the end (its three
        # end packets): the engine drops a digit pressed while another is still being sent.
        for count, digit in enumerate("15#", 1):
            phone.click(".dtmf-key[data-digit='%s']" % digit)
            wait_until(lambda: len(watch.dtmf_events()) >= count and watch.dtmf_events()[-1][1] >= 3,
                       "the digit %s at the peer" % digit, timeout=10)
        equal(watch.dtmf_digits(), list("15#"), "the digits the peer received")

        # Hold and resume reach the peer as re-INVITEs: send-only, then send-and-receive again.
        invites = len(watch.invites())
        phone.click("#call-hold")
        wait_until(lambda: len(watch.invites()) > invites, "the hold re-INVITE")
        hold = audio_section(watch.invites()[-1])
        check("a=sendonly" in hold, "the hold offer's audio is send-only:\n" + hold)
        check(phone.has_class("#call-hold", "active"), "the hold button is highlighted")
        # The engine can resume only a call whose hold has completed (the peer's answer acknowledged).
        wait_until(lambda: watch.acked(watch.invites()[-1]), "the hold to complete")
        phone.click("#call-hold")
        wait_until(lambda: len(watch.invites()) > invites + 1, "the resume re-INVITE")
        resume = audio_section(watch.invites()[-1])
        check(not any(a in resume for a in ("a=sendonly", "a=recvonly", "a=inactive")),
              "the resume offer's audio goes both ways again:\n" + resume)
        check(not phone.has_class("#call-hold", "active"), "the hold button is back")

        # Mute: once the button shows it, the phone's packets carry silence (the engine goes on
        # sending); unmute brings the tone back.
        phone.click("#call-mute")
        phone.s.wait_for("document.getElementById('call-mute').classList.contains('active')")
        muted_from = len(watch.audio())
        wait_until(lambda: gone_quiet(watch, muted_from), "the muted phone to go quiet", timeout=10)
        quiet_from = len(watch.audio())
        time.sleep(1.5)  # a stretch of the muted call's traffic, judged as a whole
        window = watch.audio()[quiet_from:]
        check(all(level([p]) < QUIET for p in window),
              "muted: %d of %d packets carry sound" % (sum(level([p]) >= QUIET for p in window), len(window)))
        phone.click("#call-mute")
        phone.s.wait_for("!document.getElementById('call-mute').classList.contains('active')")
        wait_tone(watch, len(watch.audio()), "the tone again after unmute")

        phone.click("#call-hangup")
        talked = time.monotonic() - connected_at
        peer.wait_event("CALL_CLOSED")
        phone.wait_screen("dialpad")
        # The hold and resume in between do not restart the count: the row holds the whole call.
        row = one_history_row(phone, "out", 2)
        check(talked - 2 <= row["duration"] <= talked + 1,
              "duration %r of a call that lasted %.1f s since it connected" % (row["duration"], talked))
    finally:
        scene.close()


def case_muted_call_ends():
    # A call that ends muted leaves the microphone open: the next call is heard.
    scene = Scene()
    phone, peer, watch = scene.phone, scene.peer, scene.watch
    try:
        phone.sign_in()
        phone.use_microphone(Microphone.NAME)
        call_peer(phone, peer)
        phone.click("#call-mute")
        phone.s.wait_for("document.getElementById('call-mute').classList.contains('active')")
        muted_from = len(watch.audio())
        wait_until(lambda: gone_quiet(watch, muted_from), "the muted phone to go quiet", timeout=10)
        phone.click("#call-hangup")
        peer.wait_event("CALL_CLOSED")
        phone.wait_screen("dialpad")

        second_from = len(watch.audio())
        call_peer(phone, peer, count=2)
        check(not phone.has_class("#call-mute", "active"), "the next call starts unmuted")
        wait_tone(watch, second_from, "the microphone's tone in the next call")
        phone.click("#call-hangup")
        peer.wait_event("CALL_CLOSED", 2)
    finally:
        scene.close()


def case_incoming_accept():
    scene = Scene()
    phone, peer = scene.phone, scene.peer
    try:
        phone.sign_in()
        peer.dial("1001")
        phone.wait_screen("incoming")
        phone.s.wait_for("document.getElementById('incoming-name').textContent === %r" % DISPLAY_NAME)
        phone.screenshot("incoming-screen")
        phone.click("#incoming-accept")
        peer.wait_event("CALL_ESTABLISHED")
        wait_connected(phone)
        equal(phone.text("#call-name"), DISPLAY_NAME, "the caller's name on the call screen")
        wait_counting(phone, 1)
        peer.hangup()
        phone.wait_screen("dialpad")
        one_history_row(phone, "in", 1)
    finally:
        scene.close()


def case_incoming_decline():
    scene = Scene()
    phone, peer = scene.phone, scene.peer
    try:
        phone.sign_in()
        peer.dial("1001")
        phone.wait_screen("incoming")
        phone.s.wait_for("document.getElementById('incoming-name').textContent === %r" % DISPLAY_NAME)
        phone.click("#incoming-decline")
        peer.wait_event("CALL_CLOSED")
        check("CALL_ESTABLISHED" not in peer.event_types(), "a declined call is never answered")
        phone.wait_screen("dialpad")
        row = one_history_row(phone, "in", 0)
        equal(row["duration"], 0, "a declined call's duration")
    finally:
        scene.close()


def case_close_during_call():
    # Closing the window during a call ends the call with a BYE, leaves the registrar without
    # the phone's contact, and ends the process with code 0.
    scene = Scene()
    phone, peer, watch = scene.phone, scene.peer, scene.watch
    try:
        phone.sign_in()
        call_peer(phone, peer)
        x11.key(phone.window, "alt+F4")
        x11.wait_gone(phone.window, TITLE, timeout=5)
        end = wait_until(lambda: watched_app.end(phone.s.app_run), "the application to exit", timeout=10)
        equal(end, {"code": 0}, "the application's end after closing during a call")
        peer.wait_event("CALL_CLOSED")
        check(any(m.startswith("BYE ") for m in watch.sip), "the peer got a BYE")
        # A call to the phone's extension now finds no contact at the registrar.
        peer.dial("1001")
        peer.wait_event("CALL_CLOSED", 2)
        closed = [e for e in peer.events if e.get("type") == "CALL_CLOSED"][-1]
        check("404" in json.dumps(closed), "the registrar has no contact for 1001: %r" % closed)
    finally:
        scene.close()


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    CASES[sys.argv[1]]()
    print("ok", sys.argv[1])
