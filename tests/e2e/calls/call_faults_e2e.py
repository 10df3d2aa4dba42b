"""Call paths through faults of the registration and the network, walked in the real application,
which must still be running a minute after the last step (its end read from the process, never
from a log: a crashing process loses its last lines).

Run inside tests/fixtures/sip/own_network.sh (loopback SIP services of their own, in a private
network namespace), gui_session.sh and calls_session.sh: python3 call_faults_e2e.py <case>. The phone
signs in with the form as 1001; the services' baresip (1002) calls it; 2000 answers calls.
"""

import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
os.makedirs(os.environ.get("VN_E2E_OUT", "."), exist_ok=True)
sys.path.insert(0, os.path.join(HERE, "..", "shell"))
sys.path.insert(0, os.path.join(HERE, "..", "signin"))

import calls_e2e  # noqa: E402  (the phone under WebDriver, signed in through its form)
import shell_e2e as e2e  # noqa: E402
import watched_app  # noqa: E402
from sip_peer import HarnessPeer  # noqa: E402
from signin_e2e import RegistrarLog  # noqa: E402

check, equal, wait_until = e2e.check, e2e.equal, e2e.wait_until

# The registrar's digest nonces last this long in these services (VN_SIP_NONCE_EXPIRE).
NONCE_EXPIRE = int(os.environ.get("VN_SIP_NONCE_EXPIRE", "300"))
ALIVE_FOR = 60
ROUTE_DOWN = 15


def stays_alive(phone, seconds=ALIVE_FOR):
    """The application is still running `seconds` from now; fails as soon as it ends."""
    run = phone.s.app_run
    check(run and watched_app.running(run), "the application runs under the watch")
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not watched_app.running(run):
            raise AssertionError("the application ended %.0f s before the minute was up:\n%s" % (
                deadline - time.monotonic(), watched_app.failure(run) or watched_app.end(run)))
        time.sleep(0.5)


def ring_and_cancel(phone, peer):
    """1002 calls the phone and hangs up while it rings. Gives False when the call never reached
    the phone (the registrar knows no contact for it)."""
    before = len(peer.events)
    peer.command("dial", "sip:1001@127.0.0.1")
    wait_until(lambda: {"CALL_RINGING", "CALL_CLOSED"} & {e.get("type") for e in peer.events[before:]},
               "the call from 1002 to ring or end")
    if not any(e.get("type") == "CALL_RINGING" for e in peer.events[before:]):
        return False
    phone.wait_screen("incoming")
    peer.command("hangup")
    wait_until(lambda: any(e.get("type") == "CALL_CLOSED" for e in peer.events[before:]), "the cancel")
    phone.s.wait_for("VNApp.activeCall === null")
    return True


def keypad_call(phone, number):
    phone.s.js("VNApp.show('dialpad'); document.getElementById('dp-number').value = ''")
    for digit in number:
        phone.click(".dial-key[data-digit='%s']" % digit)
    phone.click("#dp-call")


def case_signout_expired_nonce():
    # Sign Out once the registrar's nonce has expired, a call from 1002 that rings (or, with a
    # sign-out that takes, cannot reach the phone) and is cancelled, a keypad call with no
    # credentials left (refused before it starts, so no challenge can leave it hanging), its
    # hang-up; then a minute of the application alone.
    check(NONCE_EXPIRE <= 30, "these services expire their nonces quickly (VN_SIP_NONCE_EXPIRE=%d)" % NONCE_EXPIRE)
    peer = HarnessPeer()
    phone = calls_e2e.Phone()
    try:
        phone.sign_in()
        time.sleep(NONCE_EXPIRE + 2)  # the nonce of the sign-in's challenge expires
        phone.click("#nav-settings")
        phone.wait_screen("settings")
        phone.click("#settings-signout")
        phone.wait_screen("login")
        print("the call from 1002 reached the signed-out phone:", ring_and_cancel(phone, peer))
        registrar = RegistrarLog()
        keypad_call(phone, "2000")
        equal(phone.s.settle("VN.call('sip:2000@localhost')"), ["err", "Could not initiate call"],
              "a call with no credentials")
        equal(phone.s.settle("VN.hangup()"), ["ok", None], "the hang-up")
        stays_alive(phone)
        check(not [l for l in registrar.lines() if "REQ INVITE sip:2000@" in l],
              "no INVITE left the signed-out phone")
    finally:
        phone.close()
        peer.stop()


def ip(*args):
    subprocess.run(["ip", *args], check=True)


def case_route_loss_incoming():
    # Signed in, the default route gone for a while and back, "ok" again, then a call from 1002
    # that rings and is cancelled by its caller; then a minute of the application alone.
    check(os.environ.get("VN_OWN_NETNS") == "1", "the network faults are made in a namespace of the test's own")
    peer = HarnessPeer()
    phone = calls_e2e.Phone()
    try:
        phone.sign_in()
        ip("route", "del", "default")
        time.sleep(ROUTE_DOWN)
        ip("route", "add", "default", "via", "10.77.0.1", "dev", "lo")
        phone.s.wait_for("VNApp.registrationState === 'ok'", 60)
        # The first call may meet the registration being renewed: 1002 calls until it rings.
        wait_until(lambda: ring_and_cancel(phone, peer), "a call from 1002 to ring the phone", 60)
        stays_alive(phone)
    finally:
        phone.close()
        peer.stop()


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    CASES[sys.argv[1]]()
    print("ok", sys.argv[1])
