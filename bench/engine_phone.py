"""The real application under WebDriver, pointed at the loopback SIP services in VN_SIP_RUN, for
the engine benchmarks (engine_page_latency.py, engine_idle_cpu.py). Run inside
tests/e2e/shell/gui_session.sh and tests/e2e/calls/calls_session.sh (a home of its own and a
keyring for the sign-in form)."""

import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e", "shell"))

import webdriver as wd  # noqa: E402
from startup import descendants  # noqa: E402

APP = os.environ["VN_APP"]
RUN = os.environ["VN_SIP_RUN"]
PORTS = (47900, 48000)
ACCOUNT = ("localhost", "1001", "secret1001")


class Phone:
    """The application started by WebKitWebDriver, its page loaded."""

    def __init__(self):
        home = os.environ["HOME"]
        os.environ.update(VARNOK_SIP_HOST="localhost", VARNOK_SIP_CA_FILE=os.path.join(RUN, "pki", "ca.pem"),
                          VARNOK_STUN_HOST="127.0.0.1", VARNOK_ENGINE_DATA_DIR=os.path.join(home, "engine-data"),
                          VARNOK_BILLING_HOST="billing.e2e.test", PULSE_SERVER="unix:%s/pulse/native" % RUN)
        self.driver = wd.Driver(PORTS, os.path.join(tempfile.gettempdir(), "vn-bench-webdriver.log"))
        try:
            self.s = self.driver.session(APP, ["--automation"])
            self.s.wait_for("document.readyState === 'complete' && window.VNApp && window.__VN_SHELL__")
        except Exception:
            self.driver.stop()
            raise

    def app_pid(self):
        pids = [pid for pid, name in descendants(self.driver.proc.pid) if name == "varnok-phone"]
        if not pids:
            raise RuntimeError("the application process was not found")
        return pids[0]

    def sign_in(self):
        """Signs in as 1001 with the form, as a user does, and waits for the dial pad."""
        self.s.wait_for("!document.getElementById('screen-login').classList.contains('hidden')")
        for css, text in zip(("#login-domain", "#login-ext", "#login-pass"), ACCOUNT):
            self.s.cmd("POST", "/element/%s/value" % self.s.find(css), {"text": text})
        self.s.click(self.s.find("#login-connect"))
        self.s.wait_for("VNApp.registrationState === 'ok'", 30)
        self.s.wait_for("!document.getElementById('screen-dialpad').classList.contains('hidden')")

    def close(self):
        try:
            self.s.delete()
        except wd.WebDriverError:
            pass
        self.driver.stop()
