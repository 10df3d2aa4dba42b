"""The history and contacts screens as a user meets them: the real application, its engine, the
loopback SIP services (VN_SIP_RUN) and a real keyring on the session bus.

Run inside the shell tier's gui_session.sh and the sign-in area's keyring_session.sh:
python3 lists_e2e.py <case>. The phone signs in to "localhost" as 1001; 2000 is a peer that
answers, and the services' baresip (1002) calls the phone when told on its console. The Windows
contacts scan runs a fake `powershell` found on PATH (VN_FAKE_POWERSHELL_BIN).
"""

import json
import os
import socket
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "shell"))
sys.path.insert(0, os.path.join(HERE, "..", "signin"))

import shell_e2e as e2e  # noqa: E402  (private home, checks)
from signin_e2e import PEER, Phone, RegistrarLog  # noqa: E402  (the phone signed in through its form)

BARESIP_CONSOLE = ("127.0.0.1", 5555)
OUTGOING, INCOMING = "\U0001F4E4", "\U0001F4F2"

check, equal, wait_until = e2e.check, e2e.equal, e2e.wait_until


def history_rows(phone):
    return phone.js("return [...document.querySelectorAll('#history-list .history-item')].map((r) => ["
                    "r.querySelector('.history-icon').textContent, r.querySelector('.history-icon').title,"
                    "r.querySelector('.history-number').textContent, r.querySelector('.history-duration').textContent])")


def contacts_shown(phone):
    return phone.js("return [...document.querySelectorAll('#contacts-list .contact-item')].map((r) => ["
                    "r.querySelector('.contact-name').textContent, r.dataset.number])")


def open_screen(phone, name):
    phone.click("#nav-%s" % name)
    phone.wait_screen(name)


def back_to_keypad(phone, name):
    phone.click("#%s-back" % name)
    phone.wait_screen("dialpad")


def hang_up(phone):
    phone.click("#call-hangup")
    phone.wait_screen("dialpad")


def wait_connected(phone, seconds):
    phone.wait_screen("call")
    phone.s.wait_for("document.getElementById('call-state-text').textContent === 'Connected'", 30)
    phone.s.wait_for("document.getElementById('call-timer').textContent >= '00:%02d'" % seconds, 30)


def screenshots(phone, name):
    """The screen shown in English, then in Arabic (right to left), then English again; the
    screen is loaded again after each change, as opening it does, for its run-time texts."""
    phone.screenshot("%s-en" % name)
    for lang in ("ar", "en"):
        phone.js("vnSetLang(arguments[0]); document.dispatchEvent(new CustomEvent('vn:load-' + arguments[1]))", lang, name)
        phone.s.wait_for("document.documentElement.lang === %r && "
                         "!document.querySelector('#screen-%s [data-i18n=\"history.loading\"]')" % (lang, name))
        if lang == "ar":
            phone.screenshot("%s-ar" % name)


def case_history(home):
    phone = Phone(home)
    try:
        phone.sign_in()
        phone.wait_registered()
        open_screen(phone, "history")
        phone.s.wait_for("document.getElementById('history-list').textContent === 'No call history yet.'")
        back_to_keypad(phone, "history")

        # An outgoing call to the answering peer, two seconds long.
        for digit in PEER:
            phone.click(".dial-key[data-digit='%s']" % digit)
        phone.click("#dp-call")
        wait_connected(phone, 2)
        hang_up(phone)
        open_screen(phone, "history")
        phone.s.wait_for("document.querySelectorAll('.history-item').length === 1")
        [row] = history_rows(phone)
        equal(row[:3], [OUTGOING, "Outgoing", PEER], "the outgoing row")
        check(row[3] in ("2s", "3s", "4s"), "the outgoing call's duration: %r" % row[3])
        back_to_keypad(phone, "history")

        # The services' baresip calls in; the phone answers and hangs up a second later.
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as console:
            console.sendto(b"/dial sip:1001@127.0.0.1\n", BARESIP_CONSOLE)
        phone.wait_screen("incoming")
        phone.click("#incoming-accept")
        wait_connected(phone, 1)
        hang_up(phone)
        open_screen(phone, "history")
        phone.s.wait_for("document.querySelectorAll('.history-item').length === 2")
        rows = history_rows(phone)
        equal(rows[0][:2], [INCOMING, "Incoming"], "the newest row, the incoming call (%r)" % rows)
        equal(rows[0][2], "1002", "the caller in the incoming row")
        equal(rows[1][:3], [OUTGOING, "Outgoing", PEER], "the older row")
        screenshots(phone, "history")
        back_to_keypad(phone, "history")
    finally:
        phone.close()


CSV = "Name,Phone\nDesk,%s\nAnn Lee,+44 20 7946 0000\nBob,1002\nBob again,1002\n" % PEER
SCAN = [{"name": "Carol Outlook", "number": "777"}, {"name": "", "number": "555"},
        {"name": "Desk twin", "number": PEER}]


def case_contacts(home):
    # The Windows contacts scan: the fake PowerShell prints one contact a line.
    scan = os.path.join(home.dir, "powershell")
    os.makedirs(scan)
    with open(os.path.join(scan, "output"), "w") as f:
        f.write("".join(json.dumps(c) + "\n" for c in SCAN))
    os.environ["PATH"] = os.environ["VN_FAKE_POWERSHELL_BIN"] + os.pathsep + os.environ["PATH"]
    os.environ["VN_FAKE_POWERSHELL_DIR"] = scan
    csv = os.path.join(home.dir, "contacts.csv")
    with open(csv, "w") as f:
        f.write(CSV)

    phone = Phone(home)
    try:
        phone.sign_in()
        phone.wait_registered()
        open_screen(phone, "contacts")
        equal(phone.text("#contacts-list"), "No contacts yet.", "the empty book")

        # The CSV file is chosen through the real file input.
        phone.click("#contacts-import")
        phone.s.cmd("POST", "/element/%s/value" % phone.s.find("#contacts-file"), {"text": csv})
        phone.s.wait_for("document.querySelectorAll('.contact-item').length === 3")
        equal(contacts_shown(phone), [["Ann Lee", "+44 20 7946 0000"], ["Bob", "1002"], ["Desk", PEER]], "the imported book")

        phone.click("#contacts-sync")
        phone.s.wait_for("document.querySelectorAll('.contact-item').length === 5 && "
                         "!document.getElementById('contacts-sync').disabled")
        equal(contacts_shown(phone), [["555", "555"], ["Ann Lee", "+44 20 7946 0000"], ["Bob", "1002"],
                                      ["Carol Outlook", "777"], ["Desk", PEER]], "the book after the sync")
        equal(phone.text("#contacts-sync"), "\u21BB", "the sync button after the scan")
        screenshots(phone, "contacts")

        # A click on a contact calls it: the registrar relays the INVITE and the peer answers.
        registrar = RegistrarLog()
        phone.click(".contact-item[data-number='%s'] .contact-name" % PEER)
        registrar.wait(r"REQ INVITE sip:%s@localhost from 127\.0\.0\.1:\d+/tls" % PEER, "the contact's INVITE")
        wait_connected(phone, 1)
        hang_up(phone)
        open_screen(phone, "contacts")
        back_to_keypad(phone, "contacts")
    finally:
        phone.close()

    # The book is kept in the page's storage across a restart of the application.
    phone = Phone(home)
    try:
        phone.s.wait_for("document.querySelectorAll('#contacts-list .contact-item').length === 5")
        equal([c[0] for c in contacts_shown(phone)], ["555", "Ann Lee", "Bob", "Carol Outlook", "Desk"],
              "the book after a restart")
    finally:
        phone.close()


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    e2e.PORTS = (47900, 48000)
    CASES[sys.argv[1]](e2e.Home())
    print("ok", sys.argv[1])
