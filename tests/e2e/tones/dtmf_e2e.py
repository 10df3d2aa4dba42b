"""A key tone of the real application comes out of its audio output.

Run inside audio_session.sh (which gives it a private home): python3 dtmf_e2e.py. The application (VN_APP) runs under
WebKitWebDriver; a click on the keypad's "5" plays the key tone, which is recorded from the null
sink's monitor and must hold the key's two frequencies, 770 Hz and 1336 Hz, and no other key pair.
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


def spectrum(window):
    """The power at each key frequency, over the window under a Hann taper (which keeps each
    frequency's power from leaking into its neighbours through the window's cut edges)."""
    n = len(window)
    tapered = [x * (0.5 - 0.5 * math.cos(2 * math.pi * i / (n - 1))) for i, x in enumerate(window)]
    return {hz: goertzel(tapered, hz) for hz in DTMF_HZ}


def pair_margin(power):
    """How far the weaker of 770 and 1336 Hz stands above the strongest other key frequency."""
    other = max(p for hz, p in power.items() if hz not in (770, 1336))
    return min(power[770], power[1336]) / max(other, 1e-9)


def main():
    recording = os.path.join(os.environ.get("VN_AUDIO_DIR") or tempfile.gettempdir(), "vn-monitor.raw")
    driver = wd.Driver(PORTS, os.path.join(OUT, "tones-webdriver.log"))
    rec = None
    s = None
    try:
        s = driver.session(APP, ["--automation"])
        s.wait_for("document.readyState === 'complete' && window.VNApp && document.querySelector('.dial-key')")
        with open(recording, "wb") as out:
            rec = subprocess.Popen(["parec", "-d", "vn_null.monitor", "--raw", "--format=s16le",
                                    "--rate=%d" % RATE, "--channels=1", "--latency-msec=20"], stdout=out)
            key = s.find('.dial-key[data-digit="5"]')
            # The first click may only wake the audio output. The boot may still end on the
            # sign-in screen after the keypad has been shown, so the keypad is shown each time.
            deadline = time.monotonic() + 30
            windows, energy = [], 0.0
            while time.monotonic() < deadline:
                s.js("VNApp.show('dialpad');")
                try:
                    s.click(key)
                except wd.WebDriverError:
                    pass
                time.sleep(0.4)
                windows, energy = loud_windows(read_samples(recording))
                if windows and energy > WINDOW * 100.0 ** 2:
                    break
        if not windows or energy <= WINDOW * 100.0 ** 2:
            raise AssertionError("no key tone reached the audio output (peak window energy %r)" % energy)
        # The loud part of the recording may hold the tone's attack or release, or a glitch of the
        # null sink's stream: the cleanest of its windows is judged.
        power = max((spectrum(w) for w in windows), key=pair_margin)
        ranked = sorted(power, key=power.get, reverse=True)
        print("tone power by frequency:", {hz: "%.3g" % p for hz, p in power.items()})
        if sorted(ranked[:2]) != [770, 1336]:
            raise AssertionError("the two strongest key frequencies are %r, expected 770 and 1336" % ranked[:2])
        # A clean pair stands an order of magnitude above every other key frequency.
        if pair_margin(power) < 10:
            raise AssertionError("the key pair does not stand out: %r" % power)
        print("key tone 5 heard: 770 Hz + 1336 Hz")
    finally:
        if rec is not None:
            rec.terminate()
            rec.wait(10)
        if s is not None:
            try:
                s.delete()
            except wd.WebDriverError:
                pass
        driver.stop()
        if os.path.exists(recording):
            os.remove(recording)


if __name__ == "__main__":
    main()
