"""Sound devices that come and go while the real application runs: null sinks and sources loaded
into and unloaded from the loopback services' PulseAudio (VN_SIP_RUN), calls to a baresip peer,
the phone's audio streams read from PulseAudio and its RTP read off the wire.

Run inside gui_session.sh and calls_session.sh: python3 devices_e2e.py <case>.
"""

import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "calls"))
sys.path.insert(0, os.path.join(HERE, "..", "settings"))

import calls_e2e as calls  # noqa: E402  (the phone, the peer, the wire watch of a call)
from loopback_watch import LoopbackWatch  # noqa: E402
from settings_e2e import engine_streams  # noqa: E402
from sip_peer import RTP_PORTS  # noqa: E402

check, equal, wait_until, pactl = calls.check, calls.equal, calls.wait_until, calls.pactl

# The fixture's own devices, PulseAudio's defaults when the services start.
FIXTURE_SINK, FIXTURE_SOURCE = "vk_null_sink", "vk_null_source"
# What a user plugs in: a headset with a speaker and a microphone.
HEADSET_SINK, HEADSET_SINK_NAME = "vk_headset", "Headset"
HEADSET_SOURCE, HEADSET_SOURCE_NAME = "vk_headset_mic", "Headset Mic"
RTP_RATE = 50  # packets a second each way
SINE_SOURCE = "vn_calls_mic"  # the scene's microphone, made the default source


class Headset:
    """A null sink and a null source under the names a headset would show."""

    def __init__(self):
        self.modules = [
            pactl("load-module", "module-null-sink", "sink_name=%s" % HEADSET_SINK,
                  "sink_properties=\"device.description='%s'\"" % HEADSET_SINK_NAME),
            pactl("load-module", "module-null-source", "source_name=%s" % HEADSET_SOURCE,
                  "description='%s'" % HEADSET_SOURCE_NAME)]

    def unplug(self):
        while self.modules:
            pactl("unload-module", self.modules.pop())


class Scene(calls.Scene):
    """A call's scene with the headset plugged in before the phone starts, a second watch on every
    port for the packets the peer sends back, and PulseAudio's defaults restored at the end."""

    def __init__(self):
        self.headset = Headset()
        try:
            super().__init__()
        except Exception:
            self.headset.unplug()
            raise
        self.closers.insert(0, lambda: (pactl("set-default-sink", FIXTURE_SINK),
                                        pactl("set-default-source", FIXTURE_SOURCE)))
        self.closers.insert(1, lambda: self.headset.unplug())  # the one plugged in last
        self.wire = LoopbackWatch(0, (1024, 65535))
        self.closers.append(self.wire.stop)


def is_named(text, name):
    """The engine lists a device as its sound system's driver and type, ": " and the device's name."""
    return text.endswith(": " + name)


def has(texts, name):
    return any(is_named(t, name) for t in texts)


def listed(phone):
    """The engine's device list as the page gets it: {kind: [name...]}, "both" in each side."""
    answer = phone.s.settle("VN.listAudioDevices()")
    equal(answer[0], "ok", "the device list")
    sides = {"input": [], "output": []}
    for device in answer[1]:
        for side in sides:
            if device["kind"] in (side, "both"):
                sides[side].append(device["name"])
    return sides


def device_id(phone, side, name):
    answer = phone.s.settle("VN.listAudioDevices()")
    ids = [d["id"] for d in answer[1] if d["kind"] in (side, "both") and is_named(d["name"], name)]
    check(ids, "no %s device %r in %r" % (side, name, answer))
    return ids[0]


def pick_headset(phone):
    for side, name, command in (("input", HEADSET_SOURCE_NAME, "setInputDevice"),
                                ("output", HEADSET_SINK_NAME, "setOutputDevice")):
        equal(phone.s.settle("VN.%s(%s)" % (command, json.dumps(device_id(phone, side, name)))),
              ["ok", None], command)


def phone_rtp_port(watch):
    """The phone's audio port, from the last SDP it sent the peer (its offer or its answer)."""
    offers = [m for m in watch.sip if "m=audio" in m]
    check(offers, "no SDP from the phone")
    return int(re.search(r"m=audio (\d+)", offers[-1]).group(1))


def audio_both_ways(scene):
    """Waits for a second's worth of audio each way, counted from now."""
    port = phone_rtp_port(scene.watch)
    since = len(scene.wire.rtp)

    def flowing():
        recent = scene.wire.rtp[since:]
        out = sum(1 for p in recent if RTP_PORTS[0] <= p.port <= RTP_PORTS[1])
        back = sum(1 for p in recent if p.port == port)
        return out >= RTP_RATE and back >= RTP_RATE
    wait_until(flowing, "a second of RTP each way", timeout=10)


def streams_on(sink, source, what="the call"):
    """Waits for the phone's one playback and one capture stream to be on these devices."""
    now = []

    def there():
        now[:] = [engine_streams("sink-inputs"), engine_streams("source-outputs")]
        return now == [[sink], [source]]
    try:
        wait_until(there, "the streams of %s on %s / %s" % (what, sink, source), timeout=10)
    except AssertionError as e:
        raise AssertionError("%s: they are on %r" % (e, now))


def hang_up(scene, count):
    scene.phone.click("#call-hangup")
    scene.peer.wait_event("CALL_CLOSED", count)
    scene.phone.wait_screen("dialpad")


def case_listed_when_read():
    # A headset pulled out after start is no longer listed; plugged in again it is, and on the
    # settings screen by name; pulled out again it is gone from there too.
    scene = Scene()
    phone = scene.phone
    try:
        phone.sign_in()
        scene.headset.unplug()
        before = listed(phone)
        check(not has(before["output"], HEADSET_SINK_NAME), "the headset pulled out: %r" % before)
        scene.headset = Headset()
        now = listed(phone)
        check(has(now["output"], HEADSET_SINK_NAME) and has(now["input"], HEADSET_SOURCE_NAME),
              "the headset plugged in after start: %r" % now)

        phone.click("#nav-settings")
        phone.wait_screen("settings")
        phone.s.wait_for("document.querySelector('#settings-speaker option').textContent !== 'Loading…'")
        texts = lambda css: phone.s.js("return [...document.querySelectorAll(arguments[0] + ' option')]"
                                       ".map((o) => o.textContent)", css)
        check(has(texts("#settings-speaker"), HEADSET_SINK_NAME), "the speaker list: %r"
              % texts("#settings-speaker"))
        check(has(texts("#settings-mic"), HEADSET_SOURCE_NAME), "the microphone list: %r"
              % texts("#settings-mic"))
        # The lists show their first entry: bring the headset's into view for the picture.
        for css, name in (("#settings-mic", HEADSET_SOURCE_NAME), ("#settings-speaker", HEADSET_SINK_NAME)):
            phone.s.js("const list = document.querySelector(arguments[0]);"
                       " list.value = [...list.options].find((o) => o.textContent.endsWith(': ' + arguments[1])).value",
                       css, name)
        phone.screenshot("settings-headset-added")

        scene.headset.unplug()
        phone.click("#settings-back")
        phone.wait_screen("dialpad")
        phone.click("#nav-settings")
        phone.s.wait_for("document.querySelector('#settings-speaker option').textContent !== 'Loading…'")
        check(not has(texts("#settings-speaker"), HEADSET_SINK_NAME), "the speaker list after "
              "unplugging: %r" % texts("#settings-speaker"))
        check(not has(texts("#settings-mic"), HEADSET_SOURCE_NAME), "the microphone list after "
              "unplugging: %r" % texts("#settings-mic"))
    finally:
        scene.close()


def case_picked_device_removed():
    # The picked headset pulled out before a call: an outgoing call, then an answered one, have
    # their streams on the desktop's default devices and audio both ways. A new pick holds again.
    scene = Scene()
    phone, peer = scene.phone, scene.peer
    try:
        phone.sign_in()
        calls_made = 0
        for direction in ("out", "in"):
            pick_headset(phone)
            scene.headset.unplug()
            if direction == "out":
                calls.call_peer(phone, peer, calls_made + 1)
            else:
                peer.dial("1001")
                phone.wait_screen("incoming")
                phone.click("#incoming-accept")
                peer.wait_event("CALL_ESTABLISHED", calls_made + 1)
                calls.wait_connected(phone)
            calls_made += 1
            streams_on(FIXTURE_SINK, SINE_SOURCE, "the %s call" % {"out": "outgoing", "in": "answered"}[direction])
            audio_both_ways(scene)
            hang_up(scene, calls_made)
            scene.headset = Headset()

        pick_headset(phone)
        calls.call_peer(phone, peer, calls_made + 1)
        streams_on(HEADSET_SINK, HEADSET_SOURCE)
        hang_up(scene, calls_made + 1)
    finally:
        scene.close()


def case_desktop_default():
    # Nothing picked: calls use PulseAudio's default sink and source, from the first call on, and
    # follow a change of them between calls.
    scene = Scene()
    phone, peer = scene.phone, scene.peer
    try:
        phone.sign_in()
        pactl("set-default-sink", HEADSET_SINK)
        pactl("set-default-source", HEADSET_SOURCE)
        calls.call_peer(phone, peer, 1)
        streams_on(HEADSET_SINK, HEADSET_SOURCE)
        hang_up(scene, 1)

        pactl("set-default-sink", FIXTURE_SINK)
        pactl("set-default-source", SINE_SOURCE)
        calls.call_peer(phone, peer, 2)
        streams_on(FIXTURE_SINK, SINE_SOURCE)
        audio_both_ways(scene)
        hang_up(scene, 2)
    finally:
        scene.close()


def case_lost_mid_call():
    # The picked headset pulled out during a call: the call goes on with audio both ways, the
    # device list no longer holds it, and the call hangs up.
    scene = Scene()
    phone, peer = scene.phone, scene.peer
    try:
        phone.sign_in()
        pick_headset(phone)
        calls.call_peer(phone, peer)
        streams_on(HEADSET_SINK, HEADSET_SOURCE)
        scene.headset.unplug()
        wait_until(lambda: HEADSET_SINK not in engine_streams("sink-inputs") + engine_streams("source-outputs"),
                   "PulseAudio to move the call's streams")
        audio_both_ways(scene)
        now = listed(phone)
        check(not has(now["output"], HEADSET_SINK_NAME) and not has(now["input"], HEADSET_SOURCE_NAME),
              "the list after unplugging during the call: %r" % now)
        audio_both_ways(scene)
        equal(phone.text("#call-state-text"), "Connected", "the call after the device went")
        hang_up(scene, 1)
    finally:
        scene.close()


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    CASES[sys.argv[1]]()
    print("ok", sys.argv[1])
