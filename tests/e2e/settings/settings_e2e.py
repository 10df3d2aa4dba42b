"""The settings screen and the compact bar as a user meets them: the real application, its engine,
the loopback SIP services (VN_SIP_RUN) with their PulseAudio null devices, and a real keyring.

Run inside the shell tier's gui_session.sh and the sign-in tier's keyring_session.sh:
python3 settings_e2e.py <case>. The phone signs in to "localhost" as 1001; extension 2000 answers.
"""

import json
import os
import re
import socket
import subprocess
import sys
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "shell"))
sys.path.insert(0, os.path.join(HERE, "..", "signin"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "fixtures", "update"))

import shell_e2e as e2e  # noqa: E402
import signin_e2e as signin  # noqa: E402  (the phone under WebDriver, the registrar's log)
import update_fixture  # noqa: E402  (the HTTPS update server and its signing key)
import x11  # noqa: E402

RUN = os.environ["VN_SIP_RUN"]
PULSE = "unix:%s/pulse/native" % RUN
PEER = "2000"
REGISTRAR_UDP = ("127.0.0.1", 5080)
CREDENTIAL_TARGET = "VarnokPhone"
# A second capture and a second playback device, so that the picks have something to change.
ALT_SOURCE, ALT_SOURCE_NAME = "vk_alt_source", "VarnokAltSource"
ALT_SINK, ALT_SINK_NAME = "vk_alt_sink", "VarnokAltSink"

check, equal, wait_until = e2e.check, e2e.equal, e2e.wait_until


def pactl(*args):
    return subprocess.run(["pactl", "-s", PULSE, *args], check=True, capture_output=True, text=True).stdout


def keyring_records():
    """The user names of the stored sign-in records, read with the desktop's own secret tool (it
    writes the attributes to its error output)."""
    out = subprocess.run(["secret-tool", "search", "--all", "target", CREDENTIAL_TARGET],
                         capture_output=True, text=True).stderr
    return re.findall(r"^attribute\.user_name = (.*)$", out, re.M)


def sip_request(method, extension):
    """Sends one request for `extension` to the registrar from the peers' side (trusted, no
    challenge) and returns the final answer: (status code, Contact URIs)."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        sock.bind(("127.0.0.1", 0))
        sock.settimeout(5)
        port = sock.getsockname()[1]
        call_id = uuid.uuid4().hex
        target = "sip:localhost" if method == "REGISTER" else "sip:%s@localhost" % extension
        request = ("{method} {target} SIP/2.0\r\n"
                   "Via: SIP/2.0/UDP 127.0.0.1:{port};branch=z9hG4bK{tag};rport\r\n"
                   "Max-Forwards: 70\r\n"
                   "From: <sip:{ext}@localhost>;tag={tag}\r\n"
                   "To: <sip:{ext}@localhost>\r\n"
                   "Call-ID: {call_id}\r\n"
                   "CSeq: 1 {method}\r\n"
                   "Content-Length: 0\r\n\r\n").format(method=method, target=target, ext=extension, port=port,
                                                         tag=call_id[:10], call_id=call_id)
        sock.sendto(request.encode(), REGISTRAR_UDP)
        while True:
            reply = sock.recvfrom(65535)[0].decode(errors="replace")
            status = int(reply.split(" ", 2)[1])
            if status >= 200:
                contacts = [uri for line in reply.split("\r\n") if re.match(r"(?i)(contact|m)\s*:", line)
                            for uri in re.findall(r"<(sips?:[^>]*)>", line)]
                return status, contacts


def registrar_bindings(extension):
    """The contacts that the registrar holds for `extension`: a REGISTER without a Contact asks."""
    status, contacts = sip_request("REGISTER", extension)
    equal(status, 200, "the registrar's answer to a bindings query")
    return contacts


def registrar_reaches(extension):
    """Whether an OPTIONS for `extension` is answered by the phone itself (200) through the
    registrar; other answers mean the registrar found no phone to hand it to."""
    return sip_request("OPTIONS", extension)[0] == 200


class Phone(signin.Phone):
    """The phone of the sign-in tier, with the settings screen at hand."""

    def open_settings(self):
        self.click("#nav-settings")
        self.wait_screen("settings")
        self.s.wait_for("document.querySelector('#settings-speaker option').textContent !== 'Loading…'")

    def has_class(self, css, name):
        return self.js("return document.querySelector(arguments[0]).classList.contains(arguments[1])", css, name)

    def options(self, css):
        return self.js("return [...document.querySelectorAll(arguments[0] + ' option')]"
                       ".map((o) => [o.value, o.textContent])", css)

    def pick(self, css, value):
        """Chooses an entry of a list as the user does, by clicking the option."""
        self.s.click(self.s.find("%s option[value=%s]" % (css, json.dumps(value))))
        self.s.wait_for("document.querySelector(%s).value === %s" % (json.dumps(css), json.dumps(value)))

    def switch(self, id_):
        self.click("#%s + .vn-toggle-track" % id_)

    def on_top(self):
        return "_NET_WM_STATE_ABOVE" in x11.prop(self.window, "_NET_WM_STATE")

    def settings_shots(self, name):
        """The settings screen at the top and scrolled to its end."""
        self.js("document.querySelector('.settings-body').scrollTop = 0")
        self.screenshot(name)
        self.js("const b = document.querySelector('.settings-body'); b.scrollTop = b.scrollHeight")
        self.screenshot(name + "-end")
        self.js("document.querySelector('.settings-body').scrollTop = 0")


def engine_streams(kind):
    """The phone's own PulseAudio streams ("source-outputs" or "sink-inputs") as the names of the
    devices they are connected to. The page's tones play from the web process, not from here."""
    devices = {}
    for block in pactl("list", "short", "sources" if kind == "source-outputs" else "sinks").splitlines():
        index, name = block.split("\t")[:2]
        devices[index] = name
    found = []
    for block in pactl("list", kind).split("\n\n"):
        binary = re.search(r'application\.process\.binary = "([^"]*)"', block)
        device = re.search(r"^\s*(?:Source|Sink): (\d+)$", block, re.M)
        if binary and binary.group(1) == "varnok-phone" and device:
            found.append(devices.get(device.group(1), device.group(1)))
    return found


def case_devices(home):
    modules = [pactl("load-module", "module-null-sink", "sink_name=%s" % ALT_SINK,
                     "sink_properties=device.description=%s" % ALT_SINK_NAME).strip(),
               pactl("load-module", "module-null-source", "source_name=%s" % ALT_SOURCE,
                     "description=%s" % ALT_SOURCE_NAME).strip()]
    phone = Phone(home)
    try:
        phone.sign_in()
        phone.wait_registered()
        phone.open_settings()
        listed = phone.s.settle("VN.listAudioDevices()")
        equal(listed[0], "ok", "the engine's device list")
        mics, speakers = phone.options("#settings-mic"), phone.options("#settings-speaker")
        by_kind = lambda kinds: [[d["id"], d["name"] or d["id"]] for d in listed[1] if d["kind"] in kinds]
        equal(mics, by_kind(("input", "both")), "the microphone list")
        equal(speakers, by_kind(("output", "both")), "the speaker list")
        named = lambda entries, part: [value for value, text in entries if part in text]
        check(named(mics, "VarnokNullSource"), "the null source by name in %r" % mics)
        check(named(speakers, "VarnokNullSink"), "the null sink by name in %r" % speakers)
        equal(phone.text("#app-version"), "v1.2.6", "the version in the footer")
        footer = phone.js("return document.querySelector('.version-footer').innerText")
        check(footer.startswith("VARNOK PHONE V1.2.6\n"), "the footer reads %r" % footer)

        # The picks reach the engine: the call's audio streams use the chosen devices.
        mic, speaker = named(mics, ALT_SOURCE_NAME), named(speakers, ALT_SINK_NAME)
        check(mic and speaker, "the second source and sink in %r / %r" % (mics, speakers))
        phone.pick("#settings-mic", mic[0])
        phone.pick("#settings-speaker", speaker[0])
        phone.settings_shots("settings-en")

        phone.click("#settings-back")
        phone.wait_screen("dialpad")
        for digit in PEER:
            phone.click(".dial-key[data-digit='%s']" % digit)
        phone.click("#dp-call")
        phone.s.wait_for("VNApp.activeCall && VNApp.activeCall.state === 'connected'", 30)
        wait_until(lambda: engine_streams("source-outputs") and engine_streams("sink-inputs"),
                   "the call's audio streams")
        equal(engine_streams("source-outputs"), [ALT_SOURCE], "the engine's microphone")
        equal(engine_streams("sink-inputs"), [ALT_SINK], "the engine's speaker")

        # The compact bar during the call, then idle, in English and Arabic.
        phone.click("#call-mini")
        phone.wait_screen("mini")
        phone.s.wait_for("window.innerHeight < 200")
        bar = phone.js("return ['mini-name', 'mini-sub'].map((id) => document.getElementById(id).textContent)"
                       ".concat(!document.getElementById('mini-hangup').classList.contains('hidden'))")
        check(PEER in bar[0] and bar[1:] == ["Connected", True], "the compact bar in the call: %r" % bar)
        phone.screenshot("mini-call-en")
        # The state line keeps its text until the bar next updates; the compact-mode event redraws it.
        phone.js("vnSetLang('ar')")
        phone.js("document.dispatchEvent(new CustomEvent('vn:mini', {detail: {on: true}}))")
        phone.screenshot("mini-call-ar")
        phone.click("#mini-hangup")
        phone.s.wait_for("VNApp.activeCall === null", 30)
        equal(phone.shown(), ["screen-mini"], "the bar stays after the call")
        equal(phone.js("return [document.getElementById('mini-name').textContent,"
                       " document.getElementById('mini-dot').className]"), ["VARNOK", "mini-dot ok"],
              "the idle bar")
        phone.screenshot("mini-idle-ar")
        phone.js("vnSetLang('en')")
        phone.js("document.dispatchEvent(new CustomEvent('vn:mini', {detail: {on: true}}))")
        phone.screenshot("mini-idle-en")
        phone.click("#mini-expand")
        phone.s.wait_for("window.innerHeight === 680")
        phone.wait_screen("dialpad")

        phone.click("#nav-settings")
        phone.click("#settings-langpick .lang-btn[data-lang='ar']")
        phone.s.wait_for("document.documentElement.dir === 'rtl'")
        phone.s.wait_for("document.querySelector('#settings-speaker option').textContent !== 'Loading…'")
        phone.settings_shots("settings-ar")
    finally:
        phone.close()
        for module in modules:
            pactl("unload-module", module)


def case_restart(home):
    phone = Phone(home)
    try:
        phone.sign_in()
        phone.wait_registered()
        check(not phone.on_top(), "not on top before the switch")
        phone.open_settings()
        phone.switch("settings-ontop")
        wait_until(phone.on_top, "the window on top")
        phone.switch("settings-ontop")
        wait_until(lambda: not phone.on_top(), "the window no longer on top")
        phone.switch("settings-ontop")
        wait_until(phone.on_top, "the window on top again")
        phone.pick("#settings-tone", "pulse")
        phone.switch("settings-ringtone")
        equal(phone.js("return [window._vnRingtone, window._vnRingtoneEnabled]"), ["pulse", False], "the choices")
        # Compact mode floats on top by itself; leaving it keeps the user's choice.
        phone.click("#settings-back")
        phone.click("#dp-mini")
        phone.s.wait_for("window.innerHeight < 200")
        phone.click("#mini-expand")
        phone.s.wait_for("window.innerHeight === 680")
        wait_until(phone.on_top, "on top after compact mode, as chosen")
    finally:
        phone.close()

    # The next start: on top as soon as the page has loaded, the tune kept, the ringtone on again.
    phone = Phone(home)
    try:
        wait_until(phone.on_top, "the window on top at load", 20)
        phone.wait_registered()
        equal(phone.js("return [window._vnRingtone, document.getElementById('settings-tone').value,"
                       " window._vnRingtoneEnabled, document.getElementById('settings-ringtone').checked,"
                       " document.getElementById('settings-ontop').checked]"),
              ["pulse", "pulse", True, True, True], "the choices after a restart")
        phone.open_settings()
        phone.switch("settings-ontop")
        wait_until(lambda: not phone.on_top(), "off again")
    finally:
        phone.close()

    phone = Phone(home)
    try:
        phone.wait_registered()
        check(not phone.on_top(), "off after the next restart")
    finally:
        phone.close()


def case_signout(home):
    phone = Phone(home)
    try:
        phone.sign_in()
        phone.wait_registered()
        equal(keyring_records(), ["1001@localhost"], "the stored account")
        check(registrar_reaches("1001"), "the registrar reaches the signed-in phone")
        # Earlier cases may have left bindings of phones that never signed out; this one's is the
        # binding that goes.
        before = registrar_bindings("1001")
        registrar = signin.RegistrarLog()
        phone.open_settings()
        phone.click("#settings-signout")
        phone.wait_screen("login")
        equal(phone.js("return [document.getElementById('settings-signout').disabled,"
                       " document.getElementById('settings-signout').textContent]"), [False, "Sign Out"],
              "the button after sign-out")
        registrar.wait(r"REQ REGISTER sip:localhost from 127\.0\.0\.1:\d+/tls", "the phone's un-REGISTER")
        equal(keyring_records(), [], "the stored account after sign-out")
        now = []

        def dropped():
            now[:] = registrar_bindings("1001")
            return len(now) == len(before) - 1 and set(now) <= set(before)
        try:
            wait_until(dropped, "the registrar to drop the phone's binding", 10)
        except AssertionError as e:
            raise AssertionError("%s: it held %r and holds %r" % (e, before, now))
        check(not registrar_reaches("1001"), "the registrar no longer reaches the phone")
        left = registrar_bindings("1001")
        phone.s.wait_for("VNApp.registrationState === 'none'", 20)
    finally:
        phone.close()

    # Nothing is stored: the next start asks for the account.
    phone = Phone(home)
    try:
        phone.wait_screen("login")
        equal(phone.js("return VNApp.registrationState"), "none", "no sign-in at the next start")
        equal(registrar_bindings("1001"), left, "no new binding at the next start")
    finally:
        phone.close()


def case_update(home):
    fixture = update_fixture.UpdateFixture()
    # Published without a signature, so that the install is refused before anything is saved.
    fixture.publish("1.3.0", os.urandom(4096), signature="")
    os.environ.update(fixture.env())

    def press_update(phone, before):
        """Presses the update button and returns the status line once it shows a new text."""
        phone.click("#settings-update")
        phone.s.wait_for("!document.getElementById('settings-update').disabled && "
                         "document.getElementById('settings-update-status').textContent !== %s" % json.dumps(before), 30)
        return phone.text("#settings-update-status")

    def checked_at_start(expected):
        """A fresh start of the phone, its settings opened and one check made."""
        phone = Phone(home)
        phone.wait_screen("login")
        phone.js("VNApp.show('dialpad')")
        phone.open_settings()
        equal(press_update(phone, ""), expected, "the status line")
        return phone

    fetched = lambda: [r["path"].rsplit("/", 1)[-1] for r in fixture.requests()]
    try:
        phone = checked_at_start("Update available: v1.3.0")
        try:
            equal(phone.text("#settings-update"), "Download & install", "the button")
            check(phone.has_class("#settings-update", "vn-btn-primary"), "the button in its install role")
            phone.screenshot("settings-update-available")

            # The refusal is shown and the button stays ready to try again; nothing is started.
            for attempt in (1, 2):
                refusal = press_update(phone, "Update available: v1.3.0" if attempt == 1 else "")
                equal(refusal, "update verification failed: the manifest carries no installer signature", "the refusal shown (%d)" % attempt)
                equal(phone.text("#settings-update"), "Download & install", "the button after a refusal")
                phone.js("document.getElementById('settings-update-status').textContent = ''")
            equal(fetched(), ["update.json"] + ["update.json", "setup.exe"] * 2, "what the phone fetched")
            equal(fixture.powershell_calls(), [], "no installer started")
            equal(os.listdir(fixture.temp), [], "the temporary folder: a refused installer is not saved")
        finally:
            phone.close()

        # The published version is the running one.
        fixture.publish("1.2.6", os.urandom(4096))
        phone = checked_at_start("You are on the latest version (v1.2.6)")
        try:
            equal(phone.text("#settings-update"), "Check for updates", "the button")
            phone.screenshot("settings-update-latest")
        finally:
            phone.close()
    finally:
        fixture.close()


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    e2e.PORTS = (47900, 48000)
    CASES[sys.argv[1]](e2e.Home())
    print("ok", sys.argv[1])
