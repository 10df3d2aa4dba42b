"""Call paths through faults of the registration and the network, walked in the real application,
which must still be running a minute after the last step (its end read from the process, never
from a log: a crashing process loses its last lines). Network faults take the registrar's routed
address away (signin_e2e.registrar_gone), so the phone, pointed there, loses it for real.

Run inside tests/fixtures/sip/own_network.sh (loopback SIP services of their own, in a private
network namespace; routed_server.sh for the route-loss cases), gui_session.sh and
calls_session.sh: python3 call_faults_e2e.py <case>. The phone
signs in with the form as 1001; the services' baresip (1002) calls it; 2000 answers calls.
"""

import os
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
import signin_e2e as signin  # noqa: E402
from signin_e2e import RegistrarLog  # noqa: E402

check, equal, wait_until = e2e.check, e2e.equal, e2e.wait_until

# The registrar's digest nonces last this long in these services (VN_SIP_NONCE_EXPIRE).
NONCE_EXPIRE = int(os.environ.get("VN_SIP_NONCE_EXPIRE", "300"))
ALIVE_FOR = 60
ROUTE_DOWN = 15
CALL_ROUTE_DOWN = 3
STEADY_FOR = 30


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
        check(not ring_and_cancel(phone, peer), "the call from 1002 does not reach the signed-out phone")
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


def case_route_loss_incoming():
    # Signed in, on the keypad, the registrar out of reach for a while and back: the keypad stays,
    # shown not Online once the loss is noticed, "ok" again and no drop for half a minute; then a
    # call from 1002 rings and is cancelled by its caller; then a minute of the application alone.
    peer = HarnessPeer()
    phone = calls_e2e.Phone(signin.ROUTED_HOST)
    try:
        phone.sign_in()
        signin.registrar_gone()
        gone = signin.watch(phone.s, ROUTE_DOWN)
        signin.registrar_back()
        back = signin.watch(phone.s, until=lambda l: l["state"] == "ok")
        off = [l for l in gone if l["screens"] != ["screen-dialpad"]]
        check(not off, "the keypad stays through the loss: %r" % off[:3])
        noticed = [i for i, l in enumerate(gone) if l["badge"] != "Online"]
        check(noticed, "the loss shows in the badge: %r" % gone[-3:])
        online = [l for l in gone[noticed[0]:] if l["badge"] == "Online" or l["state"] == "ok"]
        check(not online, "not Online once the loss is noticed: %r" % online[:3])
        check(all(l["screens"] == ["screen-dialpad"] for l in back), "the keypad stays until ok: %r" % back[-3:])
        signin.steady(phone.s, "dialpad", STEADY_FOR, "after the network's return")
        check(ring_and_cancel(phone, peer), "a call from 1002 rings the phone")
        stays_alive(phone)
    finally:
        phone.close()
        peer.stop()


def case_route_loss_call():
    # A connected call to 2000, the registrar out of reach for a few seconds and back: the call
    # screen at every sample and the call connected throughout; the hang-up from the call screen
    # ends it; "ok" again and no drop for half a minute.
    registrar = RegistrarLog()
    phone = calls_e2e.Phone(signin.ROUTED_HOST)
    try:
        phone.sign_in()
        keypad_call(phone, "2000")
        phone.s.wait_for("VNApp.activeCall && VNApp.activeCall.state === 'connected'", 30)
        signin.registrar_gone()
        samples = signin.watch(phone.s, CALL_ROUTE_DOWN)
        signin.registrar_back()
        samples += signin.watch(phone.s, until=lambda l: l["state"] == "ok")
        off = [l for l in samples if l["screens"] != ["screen-call"] or l["call"] != "connected"]
        check(not off, "the call screen and the connected call through the loss: %r" % off[:3])
        check([l for l in samples if l["state"] != "ok"], "the loss was noticed: %r" % samples[:3])
        phone.click("#call-hangup")
        phone.wait_screen("dialpad")
        phone.s.wait_for("VNApp.activeCall === null")
        registrar.wait(r"REQ BYE sip:2000@", "the hang-up's BYE")
        signin.steady(phone.s, "dialpad", STEADY_FOR, "after the network's return and the hang-up")
    finally:
        phone.close()


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    CASES[sys.argv[1]]()
    print("ok", sys.argv[1])
