"""Installs signed installers of several sizes, each in a process of its own, and prints each
process's peak resident size against the peak of a 1 MB install (the anchor) in the same run."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "update"))
import update_fixture  # noqa: E402

DRIVER = os.environ["VN_DRIVER"]
MB = 1 << 20


def install(fixture, size_mb):
    """(outcome, peak resident MB) of one install of a published installer of size_mb. The peak is
    the driver's own VmHWM: read by the stand-in powershell from the driver while the installer
    is still held, or printed by the driver when it answers (a wait4 or getrusage figure would
    include this process's peak, which a fork passes on)."""
    fixture.publish("1.3.0", os.urandom(size_mb * MB))
    before = len(fixture.powershell_calls())
    env = dict(os.environ, **fixture.env())
    proc = subprocess.run([DRIVER], env=env, stdout=subprocess.PIPE, text=True)
    calls = fixture.powershell_calls()
    if proc.returncode == 0 and len(calls) == before + 1:
        return "installed", calls[-1]["parent_peak_kb"] / 1024
    lines = proc.stdout.split("\n")
    if proc.returncode == 3 and len(lines) >= 2:
        return "refused: " + lines[0], int(lines[1]) / 1024
    return "exit %d" % proc.returncode, float("nan")


def main():
    sizes = [int(a) for a in sys.argv[1:]] or [32, 120, 200]
    fixture = update_fixture.UpdateFixture()
    try:
        anchor_outcome, anchor = install(fixture, 1)
        print("anchor: 1 MB installer, %s, peak %.0f MB" % (anchor_outcome, anchor))
        print("%8s  %10s  %12s  %s" % ("size MB", "peak MB", "extra/size", "outcome"))
        for size in sizes:
            outcome, peak = install(fixture, size)
            print("%8d  %10.0f  %12.2f  %s" % (size, peak, (peak - anchor) / size, outcome))
    finally:
        fixture.close()


main()
