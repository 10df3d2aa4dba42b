"""A small W3C WebDriver client for WebKitWebDriver (standard library only)."""

import http.client
import json
import os
import random
import socket
import struct
import subprocess
import time
import urllib.error
import urllib.request

import watched_app

# 127.0.0.1 as /proc/net/tcp writes a local address: the address word in the kernel's byte order.
LOOPBACK_HEX = "%08X" % struct.unpack("=I", socket.inet_aton("127.0.0.1"))[0]
TCP_LISTEN = "0A"


def listening_inodes(port):
    """The socket inodes listening on 127.0.0.1:port."""
    with open("/proc/net/tcp") as f:
        rows = [line.split() for line in f.readlines()[1:]]
    local = "%s:%04X" % (LOOPBACK_HEX, port)
    return {row[9] for row in rows if row[1] == local and row[3] == TCP_LISTEN}


def socket_inodes(pid):
    """The inodes of the sockets that process `pid` holds open."""
    inodes = set()
    folder = "/proc/%d/fd" % pid
    try:
        fds = os.listdir(folder)
    except OSError:
        return inodes
    for fd in fds:
        try:
            target = os.readlink(os.path.join(folder, fd))
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[len("socket:["):-1])
    return inodes


class WebDriverError(Exception):
    pass


class Driver:
    """Starts WebKitWebDriver on a loopback port and talks to it."""

    def __init__(self, ports, log_path, attempts=20):
        """Starts the driver on a free port of the range (low, high); tests running side by side
        may race for a port, so a driver that cannot listen is started again on another."""
        self.log = open(log_path, "ab")
        for _ in range(attempts):
            self.port = random.randrange(*ports)
            self.base = "http://127.0.0.1:%d" % self.port
            self.proc = subprocess.Popen(["WebKitWebDriver", "--port=%d" % self.port],
                                         stdout=self.log, stderr=self.log)
            if self._wait_ready():
                return
        self.log.close()
        raise RuntimeError("WebKitWebDriver did not start")

    def owns_port(self):
        """True when the socket listening on the port is this driver's own: a driver that could
        not listen must never take another test's driver, listening there, for its own."""
        return bool(listening_inodes(self.port) & socket_inodes(self.proc.pid))

    def _wait_ready(self, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                return False
            # The ports lie in the kernel's ephemeral range: until the driver listens, a
            # connection to its port can also meet itself and read its own request back.
            if not self.owns_port():
                time.sleep(0.1)
                continue
            try:
                self.request("GET", "/status")
                return True
            except (urllib.error.URLError, ConnectionError, http.client.HTTPException, WebDriverError):
                # Listening, but not answering yet.
                time.sleep(0.1)
        self.proc.kill()
        self.proc.wait()
        return False

    def request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout * watched_app.WAIT_SCALE) as resp:
                return json.loads(resp.read() or b"null").get("value")
        except urllib.error.HTTPError as e:
            try:
                value = json.loads(e.read()).get("value", {})
            except ValueError:
                value = {}
            raise WebDriverError("%s: %s" % (value.get("error"), value.get("message")))

    def session(self, binary, args=()):
        # In a session with a watch folder (gui_session.sh), the application runs under
        # watched_app.py, which records how it ended (app_run: its run folder).
        app_run, watch = None, os.environ.get("VN_APP_WATCH")
        if watch:
            app_run = watched_app.new_run(watch)
            binary, args = os.path.abspath(watched_app.__file__), [app_run, binary, *args]
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": list(args)}}}}
        value = self.request("POST", "/session", caps)
        session = Session(self, value["sessionId"])
        session.app_run = app_run
        return session

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        self.log.close()


class Session:
    def __init__(self, driver, sid):
        self.driver = driver
        self.sid = sid

    def cmd(self, method, path, body=None, timeout=60):
        return self.driver.request(method, "/session/%s%s" % (self.sid, path), body, timeout)

    def run(self, script, *args):
        """Runs an async function body; `done` is its last argument (a callback)."""
        return self.cmd("POST", "/execute/async", {"script": script, "args": list(args)})

    def js(self, script, *args):
        return self.cmd("POST", "/execute/sync", {"script": script, "args": list(args)})

    def settle(self, expression):
        """Awaits a promise expression in the page: returns ["ok", value] or ["err", message]."""
        return self.run(
            "const done = arguments[arguments.length - 1];"
            "Promise.resolve().then(() => (" + expression + "))"
            ".then((v) => done(['ok', v]), (e) => done(['err', e instanceof Error ? e.message : String(e)]));")

    def find(self, css):
        value = self.cmd("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(value.values()))

    def click(self, element):
        return self.cmd("POST", "/element/%s/click" % element, {})

    def wait_for(self, expression, timeout=30):
        """Polls a page expression until it is true; errors while the page loads count as false."""
        deadline = time.monotonic() + timeout * watched_app.WAIT_SCALE
        last = None
        while time.monotonic() < deadline:
            try:
                if self.js("return !!(" + expression + ");"):
                    return
            except WebDriverError as e:
                last = e
            time.sleep(0.05)
        raise AssertionError("timed out waiting for %s (%s)" % (expression, last))

    def delete(self):
        self.driver.request("DELETE", "/session/%s" % self.sid)
