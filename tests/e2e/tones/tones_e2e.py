"""The real application's tones come out of its audio output, recorded from the null sink's monitor.

Run inside audio_session.sh (which gives it a private home): python3 tones_e2e.py CASE. The
application (VN_APP) runs under WebKitWebDriver.
  dtmf      a click on the keypad's "5" plays the key tone: 770 Hz and 1336 Hz, no other key pair.
  ringtone  an incoming call right after the start, before anything in the window was clicked,
            rings with the default tune (440 Hz with 480 Hz): the web view lets the page sound
            without a click first.
  after_call  a call rings back, connects, hears key tones and ends; a few seconds later the
            application holds no running playback stream (none, or corked), and the next incoming
            call rings at 440 Hz with 480 Hz from its first step.
  key_after_idle  a key tone, then a minute with nothing sounding (no running stream then), then
            a click on "5": its tone is heard.
  preview_after_idle  a key tone, then silence until no playback stream runs, then a preview of
            the "Pulse" tune: its four beeps are heard 260 ms apart, as on a page that sounds.
The call's events are fed to the page's event hub as the engine sends them: the tones are the
page's own, whatever the engine does.
"""

import math
import os
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell"))
import webdriver as wd  # noqa: E402  (the WebDriver client of the shell's end-to-end tests)

APP = os.environ["VN_APP"]
OUT = os.environ.get("VN_E2E_OUT", tempfile.gettempdir())
PORTS = (47300, 47400)
RATE = 48000
WINDOW = 2048
DTMF_HZ = [697, 770, 852, 941, 1209, 1336, 1477, 1633]
# The default ringtone's pair beside the key tones' frequencies (the ringback's 425 Hz lies too
# close to 440 Hz for a window this short to tell them apart).
RING_HZ = [440, 480] + DTMF_HZ


def goertzel(samples, hz):
    """The signal power at one frequency over a window of samples."""
    coeff = 2 * math.cos(2 * math.pi * hz / RATE)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + coeff * s1 - s2, s1
    return s1 * s1 + s2 * s2 - coeff * s1 * s2


def read_samples(path):
    with open(path, "rb") as f:
        data = f.read()
    return struct.unpack("<%dh" % (len(data) // 2), data[: len(data) // 2 * 2])


def loud_windows(samples):
    """The windows of the recording (in steps of an eighth of a window) that hold at least half
    the loudest one's energy, and that energy; none when the recording is shorter than a window."""
    scored = []
    for start in range(0, len(samples) - WINDOW, WINDOW // 8):
        window = samples[start:start + WINDOW]
        scored.append((sum(x * x for x in window), window))
    peak = max((energy for energy, _ in scored), default=0.0)
    return [w for energy, w in scored if energy * 2 >= peak], peak


def spectrum(window, frequencies):
    """The power at each frequency, over the window under a Hann taper (which keeps each
    frequency's power from leaking into its neighbours through the window's cut edges)."""
    n = len(window)
    tapered = [x * (0.5 - 0.5 * math.cos(2 * math.pi * i / (n - 1))) for i, x in enumerate(window)]
    return {hz: goertzel(tapered, hz) for hz in frequencies}


def pair_margin(power, pair):
    """How far the weaker of the pair stands above the strongest other frequency."""
    other = max(p for hz, p in power.items() if hz not in pair)
    return min(power[pair[0]], power[pair[1]]) / max(other, 1e-9)


LOUD = WINDOW * 100.0 ** 2


def press_five(s, first):
    """Clicks the keypad's "5", each round until its tone is heard. The boot may still end on the
    sign-in screen after the keypad has been shown, so the keypad is shown each time."""
    key = s.find('.dial-key[data-digit="5"]')
    s.js("VNApp.show('dialpad');")
    try:
        s.click(key)
    except wd.WebDriverError:
        pass


def incoming_call(s, first):
    """The engine's incoming-call event, fed to the page's event hub once; nothing is clicked."""
    if first:
        s.js("__VN_SHELL__.__dispatch('linphone:event', {type: 'CallState', state: 'incoming', "
             "remote: 'sip:1002@localhost', remote_display: ''});")


CASES = {
    # case: (the tone, what starts it, frequencies compared, the pair to hear, seconds to wait)
    "dtmf": ("key tone 5", press_five, DTMF_HZ, (770, 1336), 30),
    "ringtone": ("ringtone", incoming_call, RING_HZ, (440, 480), 10),
}


def record(out):
    """parec of the null sink's monitor into the open file `out`."""
    return subprocess.Popen(["parec", "-d", "vn_null.monitor", "--raw", "--format=s16le",
                             "--rate=%d" % RATE, "--channels=1", "--latency-msec=20"], stdout=out)


def call_event(s, state, remote="sip:2000@localhost"):
    s.js("__VN_SHELL__.__dispatch('linphone:event', {type: 'CallState', state: arguments[0], "
         "remote: arguments[1], remote_display: ''});", state, remote)


def running_streams():
    """The playback streams of the session's sound server that are not corked, each as its
    properties' text."""
    listing = subprocess.run(["pactl", "list", "sink-inputs"], capture_output=True, text=True, check=True).stdout
    return [b for b in listing.split("Sink Input #")[1:] if "Corked: no" in b]


def wait_no_running_stream(seconds):
    """Waits until no playback stream runs; fails with the ones still running."""
    deadline = time.monotonic() + seconds
    while True:
        running = running_streams()
        if not running:
            return
        if time.monotonic() > deadline:
            raise AssertionError("a playback stream still runs %d s after the last tone:\n%s"
                                 % (seconds, "\n".join(running)))
        time.sleep(0.25)


def onset(samples):
    """The time in seconds to the first loud window of the samples, or None."""
    for at in range(0, len(samples) - WINDOW, WINDOW // 8):
        if sum(x * x for x in samples[at:at + WINDOW]) > LOUD:
            return at / RATE
    return None


def heard(samples, frequencies, pair, what):
    """Fails unless the loud part of `samples` holds the pair, an order of magnitude above every
    other frequency compared."""
    windows, energy = loud_windows(samples)
    if not windows or energy <= LOUD:
        raise AssertionError("no %s reached the audio output (peak window energy %r)" % (what, energy))
    power = max((spectrum(w, frequencies) for w in windows), key=lambda p: pair_margin(p, pair))
    ranked = sorted(power, key=power.get, reverse=True)
    print("%s, power by frequency:" % what, {hz: "%.3g" % p for hz, p in power.items()})
    # A clean pair stands an order of magnitude above every other frequency compared.
    if sorted(ranked[:2]) != list(pair) or pair_margin(power, pair) < 10:
        raise AssertionError("%s: the pair %r does not stand out: %r" % (what, pair, power))
    print("%s heard: %d Hz + %d Hz" % (what, *pair))


# How long after the last tone the page's output may still run (its linger, and the stream's end).
QUIET_S = 10
# The first step of the default ringtone lasts 2 s; the next one starts 6 s after the first.
FIRST_STEP_S = 2.0


def after_idle(s, recording, case):
    """The cases that judge what a tone does after the page has been silent for a while."""
    with open(recording, "wb") as out:
        rec = record(out)
        try:
            s.js("VNApp.show('dialpad');")
            if case == "after_call":
                call_event(s, "outgoing_progress")
                call_event(s, "outgoing_ringing")
                time.sleep(2.0)
                call_event(s, "connected")
                call_event(s, "streamsrunning")
                for _ in range(3):
                    s.js("VNApp.playDtmf('5');")
                    time.sleep(0.3)
                call_event(s, "released")
                wait_no_running_stream(QUIET_S)
                print("no running playback stream after the call")
                start = len(read_samples(recording))
                call_event(s, "incoming", "sip:1002@localhost")
                time.sleep(FIRST_STEP_S + 0.5)
                samples = read_samples(recording)[start:start + int((FIRST_STEP_S + 0.3) * RATE)]
                print("ring's first sound %s s after the incoming call" % onset(samples))
                heard(samples, RING_HZ, (440, 480), "the ring's first step")
                call_event(s, "released")
            else:
                s.js("VNApp.playDtmf('1');")
                time.sleep(60)
                wait_no_running_stream(1)
                print("no running playback stream after a minute of silence")
                # The boot may have ended on the sign-in screen meanwhile.
                s.js("VNApp.show('dialpad');")
                s.wait_for("!document.getElementById('screen-dialpad').classList.contains('hidden')")
                start = len(read_samples(recording))
                s.click(s.find('.dial-key[data-digit="5"]'))
                time.sleep(1.0)
                samples = read_samples(recording)[start:]
                print("key tone's first sound %s s after the click" % onset(samples))
                heard(samples, DTMF_HZ, (770, 1336), "key tone 5")
        finally:
            rec.terminate()
            rec.wait(10)


# The "Pulse" tune: four 150 ms beeps, each starting 260 ms after the one before.
PULSE_BEEPS = 4
PULSE_SPACING_S = 0.26
# Beeps are found on 1 ms frames; a beep's end is told to within a frame or two, the spacing of
# the ends to within SPACING_SLACK_S.
FRAME = RATE // 1000
SPACING_SLACK_S = 0.015
# A beep this much shorter than the longest one lost part of its sound.
CUT_S = 0.006
PREVIEW_ROUNDS = 3


def beeps(samples):
    """The beeps of the samples as (start, end) in seconds: the spells in which the frames hold at
    least a quarter of the loudest frame's energy, spells less than 50 ms apart taken as one."""
    energies = [sum(x * x for x in samples[at:at + FRAME]) for at in range(0, len(samples) - FRAME, FRAME)]
    threshold = max(energies, default=0.0) / 4
    spells = []
    for i, energy in enumerate(energies):
        if energy < threshold:
            continue
        if spells and i - spells[-1][1] < 50:
            spells[-1][1] = i + 1
        else:
            spells.append([i, i + 1])
    return [(begin * FRAME / RATE, end * FRAME / RATE) for begin, end in spells]


def preview_after_idle(s, recording):
    """A tune previewed on a page whose audio has gone to sleep keeps its spacing. The beeps are
    timed by their ends: a stream that starts may lose its first samples, and with them the head
    of the first beep. A round in which a later beep lost part of its sound (a glitch of the stream
    or of the recording, as on a loaded machine) cannot tell the spacing and is sounded again."""
    with open(recording, "wb") as out:
        rec = record(out)
        try:
            s.js("VNApp.show('dialpad');")
            s.js("VNApp.playDtmf('1');")
            for _ in range(PREVIEW_ROUNDS):
                time.sleep(0.5)
                wait_no_running_stream(QUIET_S)
                start = len(read_samples(recording))
                s.js("VNApp.previewRingtone('pulse');")
                time.sleep(2.0)
                heard = beeps(read_samples(recording)[start:])
                print("beeps after the preview, no playback stream running before it (s):",
                      ["%.3f-%.3f" % b for b in heard])
                if len(heard) != PULSE_BEEPS:
                    raise AssertionError("%d beeps heard, not %d: %r" % (len(heard), PULSE_BEEPS, heard))
                longest = max(end - begin for begin, end in heard)
                if any(end - begin < longest - CUT_S for begin, end in heard[1:]):
                    print("a beep lost part of its sound, sounded again")
                    continue
                gaps = [b[1] - a[1] for a, b in zip(heard, heard[1:])]
                print("from the end of each beep to the next one's (ms):", ["%.0f" % (g * 1000) for g in gaps])
                if any(abs(g - PULSE_SPACING_S) > SPACING_SLACK_S for g in gaps):
                    raise AssertionError("the beeps are not %d ms apart: %r ms"
                                         % (PULSE_SPACING_S * 1000, [round(g * 1000) for g in gaps]))
                return
        finally:
            rec.terminate()
            rec.wait(10)
    raise AssertionError("a beep lost part of its sound in each of %d previews" % PREVIEW_ROUNDS)


def first_tone(s, recording, case):
    """The cases that judge a tone of a page that has just started. A tone that reached the output
    but is not clean (a glitch of the null sink's stream or of the recording, as on a loaded
    machine) is sounded again, until the deadline: a key tone by a new click, judged on its own
    part of the recording; the ring goes on by itself and is judged on all of it."""
    tone, start, frequencies, pair, wait_s = CASES[case]
    fresh_each_round = case == "dtmf"
    failure = AssertionError("no %s reached the audio output in %d s" % (tone, wait_s))
    with open(recording, "wb") as out:
        rec = record(out)
        try:
            deadline = time.monotonic() + wait_s
            first = True
            since = 0
            while time.monotonic() < deadline:
                start(s, first)
                first = False
                time.sleep(0.4)
                samples = read_samples(recording)
                windows, energy = loud_windows(samples[since:])
                if windows and energy > LOUD:
                    # The loud part may hold the tone's attack or release, or a glitch: the
                    # cleanest of its windows is judged.
                    try:
                        heard(samples[since:], frequencies, pair, tone)
                        return
                    except AssertionError as e:
                        failure = e
                        print("not clean, sounded again: %s" % e)
                    if fresh_each_round:
                        time.sleep(0.2)  # the tone's release, kept out of the next round's part
                        since = len(read_samples(recording))
        finally:
            rec.terminate()
            rec.wait(10)
    raise failure


def main(case):
    recording = os.path.join(os.environ.get("VN_AUDIO_DIR") or tempfile.gettempdir(), "vn-monitor.raw")
    driver = wd.Driver(PORTS, os.path.join(OUT, "tones-%s-webdriver.log" % case))
    s = None
    try:
        s = driver.session(APP, ["--automation"])
        s.wait_for("document.readyState === 'complete' && window.VNApp && document.querySelector('.dial-key')")
        if case == "preview_after_idle":
            preview_after_idle(s, recording)
        else:
            (after_idle if case in ("after_call", "key_after_idle") else first_tone)(s, recording, case)
    finally:
        if s is not None:
            try:
                s.delete()
            except wd.WebDriverError:
                pass
        driver.stop()
        if os.path.exists(recording):
            os.remove(recording)


if __name__ == "__main__":
    main(sys.argv[1])
