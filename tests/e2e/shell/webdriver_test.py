"""The WebDriver helper talks only to the driver it started: with the port already taken by
another test's driver, its own driver cannot listen, and the other one's answers must not count."""

import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver as wd  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class ReadinessTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.log = os.path.join(self.folder.name, "webdriver.log")
        # Another test's driver, already listening and answering on the port.
        self.port = free_port()
        self.other = subprocess.Popen(["WebKitWebDriver", "--port=%d" % self.port],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while True:
            try:
                urllib.request.urlopen("http://127.0.0.1:%d/status" % self.port, timeout=5).read()
                break
            except OSError:
                if time.monotonic() > deadline or self.other.poll() is not None:
                    raise
                time.sleep(0.05)

    def tearDown(self):
        self.other.terminate()
        self.other.wait(10)
        self.folder.cleanup()

    def test_a_taken_port_is_not_ready(self):
        with self.assertRaisesRegex(RuntimeError, "did not start"):
            wd.Driver((self.port, self.port + 1), self.log, attempts=3)
        self.assertIsNone(self.other.poll(), "the other driver runs on")

    def test_a_free_port_gets_a_driver_of_its_own(self):
        port = free_port()
        driver = wd.Driver((port, port + 1), self.log, attempts=1)
        try:
            self.assertTrue(driver.owns_port())
            self.assertTrue(driver.request("GET", "/status")["ready"])
        finally:
            driver.stop()


if __name__ == "__main__":
    unittest.main()
