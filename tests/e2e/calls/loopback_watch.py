"""What a SIP peer on loopback receives, seen on the wire: SIP requests over UDP and RTP packets
(G.711 mu-law audio and RFC 4733 telephone events) sent to its ports. Needs root (a packet
socket on "lo"); standard library only."""

import socket
import struct
import threading
import time

ETH_P_ALL = 0x0003
PACKET_OUTGOING = 4  # on loopback each packet shows up twice; the outgoing copy is kept


def _mulaw_table():
    table = []
    for byte in range(256):
        u = ~byte & 0xFF
        sign, exponent, mantissa = u & 0x80, (u >> 4) & 0x07, u & 0x0F
        magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84
        table.append(-magnitude if sign else magnitude)
    return table


MULAW = _mulaw_table()


class RtpPacket:
    def __init__(self, when, payload_type, timestamp, payload, port=None):
        self.when = when
        self.payload_type = payload_type
        self.timestamp = timestamp
        self.payload = payload
        self.port = port  # the port it was sent to

    def samples(self):
        return [MULAW[b] for b in self.payload]


class LoopbackWatch:
    """Records, from the moment it starts, every SIP request and RTP packet sent over UDP to
    `sip_port` or to a port in `rtp_ports` (low, high inclusive)."""

    def __init__(self, sip_port, rtp_ports):
        self.sip_port = sip_port
        self.rtp_ports = rtp_ports
        self.sip = []
        self.rtp = []
        self._lock = threading.Lock()
        self._sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.ntohs(ETH_P_ALL))
        self._sock.bind(("lo", 0))
        self._sock.settimeout(0.2)
        self._running = True
        self._thread = threading.Thread(target=self._loop, daemon=True)
        self._thread.start()

    def stop(self):
        self._running = False
        self._thread.join()
        self._sock.close()

    def _loop(self):
        while self._running:
            try:
                frame, addr = self._sock.recvfrom(65535)
            except socket.timeout:
                continue
            if addr[2] != PACKET_OUTGOING:
                continue
            self._take(time.monotonic(), frame)

    def _take(self, when, frame):
        if len(frame) < 14 + 20 or frame[12:14] != b"\x08\x00":
            return
        ip = frame[14:]
        if ip[9] != 17:
            return
        ihl = (ip[0] & 0x0F) * 4
        dport = struct.unpack("!H", ip[ihl + 2:ihl + 4])[0]
        payload = ip[ihl + 8:]
        if dport == self.sip_port:
            with self._lock:
                self.sip.append(payload.decode("utf-8", "replace"))
        elif self.rtp_ports[0] <= dport <= self.rtp_ports[1] and len(payload) >= 12 and payload[0] >> 6 == 2:
            packet = _rtp(when, payload, dport)
            if packet:
                with self._lock:
                    self.rtp.append(packet)

    def invites(self):
        """The INVITE requests received so far, oldest first."""
        with self._lock:
            return [m for m in self.sip if m.startswith("INVITE ")]

    def acked(self, invite):
        """Whether the ACK of this INVITE (same CSeq number) has been received."""
        number = _cseq(invite)
        with self._lock:
            return any(m.startswith("ACK ") and _cseq(m) == number for m in self.sip)

    def audio(self):
        with self._lock:
            return [p for p in self.rtp if p.payload_type == 0]

    def dtmf_events(self):
        """The telephone events received, in order: [digit, number of its end packets]."""
        with self._lock:
            packets = [p for p in self.rtp if p.payload_type not in (0, 8, 13) and len(p.payload) == 4]
        events, by_start = [], {}
        for p in packets:
            if p.timestamp not in by_start:
                code = p.payload[0]
                by_start[p.timestamp] = [("0123456789*#ABCD"[code] if code < 16 else "?"), 0]
                events.append(by_start[p.timestamp])
            if p.payload[1] & 0x80:
                by_start[p.timestamp][1] += 1
        return events

    def dtmf_digits(self):
        return [digit for digit, _ in self.dtmf_events()]


def _cseq(message):
    for line in message.split("\r\n"):
        if line.lower().startswith("cseq:"):
            return line.split(":", 1)[1].split()[0]
    return None


def _rtp(when, data, port):
    cc = data[0] & 0x0F
    extension = data[0] & 0x10
    payload_type = data[1] & 0x7F
    timestamp = struct.unpack("!I", data[4:8])[0]
    offset = 12 + 4 * cc
    if extension:
        if len(data) < offset + 4:
            return None
        offset += 4 + 4 * struct.unpack("!H", data[offset + 2:offset + 4])[0]
    return RtpPacket(when, payload_type, timestamp, data[offset:], port)


def level(packets):
    """Root-mean-square level of the audio in the packets, 0 for none."""
    samples = [s for p in packets for s in p.samples()]
    if not samples:
        return 0.0
    return (sum(s * s for s in samples) / len(samples)) ** 0.5
