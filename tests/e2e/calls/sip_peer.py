"""A baresip user agent as the far end of the phone's calls: registered on the loopback SIP
server's UDP side as extension 1003 ("Baresip Peer"), answering calls by itself, driven and
watched through its TCP control interface (netstring JSON)."""

import json
import os
import socket
import subprocess
import threading
import time

EXTENSION = "1003"
DISPLAY_NAME = "Baresip Peer"
SIP_PORT = 5190          # baresip also takes the next port for TLS
CTRL_PORT = 4544
RTP_PORTS = (16300, 16349)
SERVER_UDP = "127.0.0.1:5080"

CONFIG = """poll_method\tepoll
net_interface\t127.0.0.1
sip_listen\t127.0.0.1:{sip}
call_local_timeout\t120
audio_source\tausine,440
ausrc_srate\t48000
auplay_srate\t48000
ausrc_channels\t2
auplay_channels\t2
audio_player\taubridge,nil
audio_alert\taubridge,nil
rtp_ports\t{rtp_low}-{rtp_high}
module_path\t/usr/lib/baresip/modules
module\tg711.so
module\tausine.so
module\taubridge.so
module_tmp\tuuid.so
module_tmp\taccount.so
module_app\tmenu.so
module_app\tctrl_tcp.so
ctrl_tcp_listen\t127.0.0.1:{ctrl}
"""

ACCOUNT = ('"{name}" <sip:{ext}@127.0.0.1>;outbound="sip:{server}";answermode=auto;regint=300;'
           'audio_codecs=PCMU\n')


def _netstring(data):
    return b"%d:%s," % (len(data), data)


class BaresipControl:
    """A baresip's TCP control interface: commands in, events out."""

    def __init__(self):
        self.events = []
        self._lock = threading.Lock()
        self._sock = None

    def _listen(self, sock):
        self._sock = sock
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        buf = b""
        self._sock.settimeout(None)
        while True:
            try:
                data = self._sock.recv(65536)
            except OSError:
                return
            if not data:
                return
            buf += data
            while b":" in buf:
                head, rest = buf.split(b":", 1)
                size = int(head)
                if len(rest) < size + 1:
                    break
                message, buf = json.loads(rest[:size]), rest[size + 1:]
                if message.get("event"):
                    with self._lock:
                        self.events.append(message)

    def command(self, name, params=""):
        self._sock.sendall(_netstring(json.dumps({"command": name, "params": params}).encode()))

    def dial(self, extension):
        self.command("dial", "sip:%s@127.0.0.1" % extension)

    def hangup(self):
        self.command("hangup")

    def event_types(self):
        with self._lock:
            return [e.get("type") for e in self.events]

    def wait_event(self, kind, count=1, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.event_types().count(kind) >= count:
                return
            time.sleep(0.05)
        raise AssertionError("the peer saw no %s (events: %r)" % (kind, self.event_types()))

    def close(self):
        if self._sock:
            self._sock.close()


class HarnessPeer(BaresipControl):
    """The loopback services' own baresip (tests/fixtures/sip/harness.sh), registered as 1002."""

    def __init__(self):
        super().__init__()
        self._listen(socket.create_connection(("127.0.0.1", 4444), timeout=5))

    def stop(self):
        self.close()


class SipPeer(BaresipControl):
    def __init__(self, folder, log_path):
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "config"), "w") as f:
            f.write(CONFIG.format(sip=SIP_PORT, ctrl=CTRL_PORT, rtp_low=RTP_PORTS[0], rtp_high=RTP_PORTS[1]))
        with open(os.path.join(folder, "accounts"), "w") as f:
            f.write(ACCOUNT.format(name=DISPLAY_NAME, ext=EXTENSION, server=SERVER_UDP))
        super().__init__()
        self._log_path = log_path
        self._log = open(log_path, "wb")
        self.proc = subprocess.Popen(["baresip", "-f", folder], stdout=self._log, stderr=self._log,
                                     stdin=subprocess.DEVNULL)
        try:
            self._listen(self._connect())
            self._wait_registered()
        except Exception:
            self.stop()
            raise

    def _connect(self, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("baresip ended at start (exit %s)" % self.proc.returncode)
            try:
                return socket.create_connection(("127.0.0.1", CTRL_PORT), timeout=1)
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("baresip control port did not open")

    def _wait_registered(self, timeout=20):
        # The registration may be answered before the control connection is up, so its event
        # can be missed: the log tells.
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with open(self._log_path, "rb") as f:
                if b"200 OK" in f.read():
                    return
            time.sleep(0.05)
        raise AssertionError("the peer did not register")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.close()
        self._log.close()
