"""Looks at and acts on X windows with the standard X tools (xdotool, xwininfo, xprop, import)."""

import re
import subprocess
import time


def run(*args, check=True):
    return subprocess.run(list(args), check=check, capture_output=True, text=True).stdout


def windows_named(name):
    out = run("xdotool", "search", "--onlyvisible", "--name", "^" + re.escape(name) + "$", check=False)
    return [int(w) for w in out.split()]


def wait_windows(name, count, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = windows_named(name)
        if len(found) >= count:
            return found
        time.sleep(0.05)
    raise AssertionError("timed out waiting for %d window(s) named %r" % (count, name))


def wait_gone(window, name, timeout=30):
    deadline = time.monotonic() + timeout
    while window in windows_named(name):
        if time.monotonic() > deadline:
            raise AssertionError("window %d named %r is still there" % (window, name))
        time.sleep(0.05)


def geometry(window):
    """(x, y, width, height) of the client area, in root coordinates."""
    info = run("xwininfo", "-id", str(window))
    field = lambda key: int(re.search(key + r":\s+(-?\d+)", info).group(1))
    return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"))


def frame_extents(window):
    """(left, right, top, bottom) of the window manager's frame."""
    out = run("xprop", "-id", str(window), "_NET_FRAME_EXTENTS")
    numbers = [int(n) for n in re.findall(r"\d+", out.split("=", 1)[-1])]
    return tuple(numbers) if len(numbers) == 4 else (0, 0, 0, 0)


def prop(window, name):
    return run("xprop", "-id", str(window), name)


def screen_size():
    out = run("xdpyinfo")
    w, h = re.search(r"dimensions:\s+(\d+)x(\d+)", out).groups()
    return int(w), int(h)


def drag(button, start, end, modifier=None):
    """Presses a button at start, moves to end in steps and releases it."""
    if modifier:
        run("xdotool", "keydown", modifier)
    run("xdotool", "mousemove", "--sync", str(start[0]), str(start[1]), "mousedown", str(button))
    steps = 10
    for i in range(1, steps + 1):
        x = start[0] + (end[0] - start[0]) * i // steps
        y = start[1] + (end[1] - start[1]) * i // steps
        run("xdotool", "mousemove", "--sync", str(x), str(y))
        time.sleep(0.02)
    run("xdotool", "mouseup", str(button))
    if modifier:
        run("xdotool", "keyup", modifier)


def key(window, *keys):
    # A window manager busy with another request can refuse one activation: ask again a few times.
    for attempt in range(10):
        done = subprocess.run(["xdotool", "windowactivate", "--sync", str(window)], capture_output=True, text=True)
        if done.returncode == 0:
            break
        if attempt == 9:
            raise RuntimeError("xdotool could not activate window %s: %s" % (window, done.stderr.strip()))
        time.sleep(0.2)
    run("xdotool", "key", "--clearmodifiers", *keys)


def screenshot(window, path):
    run("import", "-window", str(window), path)
    return float(run("convert", path, "-format", "%[fx:standard_deviation]", "info:"))
