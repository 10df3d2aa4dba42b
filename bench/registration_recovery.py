"""Registration recovery of the application's engine beside a bare engine with the engine's
defaults, both signed in as 1001 to the same loopback registrar, so every fault hits both at once.
Faults made for real in the services' network namespace: the registrar stopped for 10 s and
started again; the registrar dead for 2 minutes (REGISTERs per minute); the registrar restarted
with its segments dropped and its leftover connection destroyed (its end of the connection lost:
seconds still shown Online); the registrar's routed address and the default route gone for 15 s
(the route's return -> the REGISTER at the registrar and -> "ok", the drops in the 60 s after);
the network gone for 5 s and back without the registrar's name, which resolves again 10 s later
(the name's return -> "ok"); and a refused password (the REGISTERs at the registrar in its first
2 minutes).
Prints a figure per fault for both, and the ratio. Both phones are pointed at the registrar's
routed address (VARNOK_SIP_HOST, routed_server.sh), so taking it away loses the registrar.
Usage (under routed_server.sh): registration_recovery.py APP_BENCH BARE_BENCH"""
import re
import os
import signal
import subprocess
import sys
import threading
import time

RUN = os.environ["VN_SIP_RUN"]
WAIT_OK = 75  # longer than the engine's default retry of a minute
ROUTED = os.environ["VN_SIP_LISTEN_ROUTED"]
ROUTED_NAME = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "sip", "routed_name.sh")
REGISTER_LINE = re.compile(r"REQ REGISTER .* from [0-9.]+:(\d+)/tls")


class RegistrarWatch:
    """The REGISTERs the registrar logs, each put down to the process whose connection sent it
    (found by its source port): [(monotonic seconds, pid)]."""

    def __init__(self):
        self.seen = []
        self.lock = threading.Lock()
        threading.Thread(target=self._follow, daemon=True).start()

    def _follow(self):
        with open(f"{RUN}/logs/kamailio.log", errors="replace") as log:
            log.seek(0, os.SEEK_END)
            while True:
                line = log.readline()
                if not line:
                    time.sleep(0.02)
                    continue
                m = REGISTER_LINE.search(line)
                if m:
                    at = time.monotonic()
                    with self.lock:
                        self.seen.append((at, sender(m.group(1))))

    def of(self, pid, start, end=float("inf")):
        with self.lock:
            return [at for at, p in self.seen if p == pid and start <= at < end]


def sender(port):
    """The process holding the connection from local port `port` to the registrar."""
    out = subprocess.run(["ss", "-Htnp", f"sport = :{port}"], capture_output=True, text=True).stdout
    m = re.search(r"pid=(\d+)", out)
    return int(m.group(1)) if m else None


class Phone:
    def __init__(self, name, argv, env=None):
        self.name = name
        self.states = []  # (monotonic seconds, state)
        self.failed_registers = []  # monotonic seconds of each REGISTER that failed
        self.lock = threading.Lock()
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                     env=dict(os.environ, **(env or {})))
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=self._read_log, daemon=True).start()

    def _read(self):
        # "<seconds> <state>", from the application's engine followed by the failure's cause.
        for line in self.proc.stdout:
            at, state, *_ = line.split()
            with self.lock:
                self.states.append((float(at), state))

    def _read_log(self):
        # The engine's line of each REGISTER outcome: "Register refresher [code] reason [...]".
        for line in self.proc.stderr:
            if "Register refresher [" in line and "Register refresher [200]" not in line:
                with self.lock:
                    self.failed_registers.append(time.monotonic())

    def registers_between(self, start, end):
        with self.lock:
            return sum(1 for at in self.failed_registers if start <= at < end)

    def after(self, t):
        with self.lock:
            return [(at, s) for at, s in self.states if at >= t]

    def first_after(self, t, wanted, limit):
        end = time.monotonic() + limit
        while True:
            for at, s in self.after(t):
                if wanted is None or s == wanted:
                    return at
            if time.monotonic() >= end:
                return None
            time.sleep(0.05)

    def stop(self):
        self.proc.kill()
        self.proc.wait()

    def drops(self, start, end):
        return sum(1 for at, s in self.after(start) if at < end and s != "ok")


def registrar_pid():
    with open(f"{RUN}/pids/kamailio.pid") as f:
        return int(f.read())


def listening():
    out = subprocess.run(["ss", "-Hltn", "sport = :5061"], capture_output=True, text=True).stdout
    return out.strip() != ""


def stop_registrar():
    pid = registrar_pid()
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        argv = [a.decode() for a in f.read().split(b"\0") if a]
    os.kill(pid, signal.SIGTERM)
    while listening() or os.path.exists(f"/proc/{pid}") and "Z" not in open(f"/proc/{pid}/stat").read().split()[2]:
        time.sleep(0.05)
    return argv


def start_registrar(argv):
    log = open(f"{RUN}/logs/kamailio.log", "a")
    proc = subprocess.Popen(argv, stdout=log, stderr=log)
    with open(f"{RUN}/pids/kamailio.pid", "w") as f:
        f.write(f"{proc.pid}\n")
    while not listening():
        time.sleep(0.05)


def sh(command):
    subprocess.run(command, shell=True, check=True)


def seconds(at, since):
    return "never" if at is None else f"{at - since:.1f}"


def ratio(app, bare):
    if app is None or bare is None or app <= 0:
        return "n/a"
    return f"{bare / app:.1f}x"


def both_ok(phones, since):
    return [p.first_after(since, "ok", WAIT_OK) for p in phones]


def network_gone():
    sh(f"ip route del default && ip addr del {ROUTED}/24 dev lo")


def network_back():
    sh(f"ip addr add {ROUTED}/24 dev lo && ip route add default via {ROUTED} dev lo")


def name_service(change):
    # The registrar's name taken away ("down") or given back ("back"): routed_name.sh.
    subprocess.run(["bash", ROUTED_NAME, change], check=True)


def route_loss(phones, registrar):
    # The registrar's routed address and the default route gone for 15 s: the route's return ->
    # the first REGISTER at the registrar and -> "ok", and the drops in the 60 s after "ok".
    network_gone()
    time.sleep(15)
    network_back()
    back = time.monotonic()
    oks = both_ok(phones, back)
    first = [(registrar.of(p.proc.pid, back) or [None])[0] for p in phones]
    time.sleep(60)
    drops = [None if ok is None else p.drops(ok + 0.001, ok + 60) for p, ok in zip(phones, oks)]
    lag = lambda at: at and at - back
    print(f"route back after 15 s gone -> REGISTER: app {seconds(first[0], back)} s   bare {seconds(first[1], back)} s   "
          f"bare/app {ratio(lag(first[0]), lag(first[1]))}")
    print(f"route back after 15 s gone -> ok:       app {seconds(oks[0], back)} s   bare {seconds(oks[1], back)} s   "
          f"bare/app {ratio(lag(oks[0]), lag(oks[1]))}")
    print(f"  drops in the 60 s after ok:           app {drops[0]}   bare {drops[1]}")


def name_back(phones):
    # The network gone for 5 s and back without the registrar's name, which resolves again 10 s
    # later with no change of the network: the name's return -> "ok".
    network_gone()
    name_service("down")
    time.sleep(5)
    network_back()
    time.sleep(10)
    name_service("back")
    back = time.monotonic()
    a, b = both_ok(phones, back)
    print(f"name service back 10 s after the route -> ok: app {seconds(a, back)} s   bare {seconds(b, back)} s   "
          f"bare/app {ratio(a and a - back, b and b - back)}")


def refused(argv_app, argv_bare, registrar):
    # A password the registrar refuses: the REGISTERs it sees from each phone in its first 2
    # minutes (the first attempt, answered with a challenge and then the refusal, counts 2).
    phones = [Phone("app refused", argv_app, {"VARNOK_LOG": "info"}), Phone("bare refused", argv_bare)]
    start = time.monotonic()
    time.sleep(120)
    counts = [len(registrar.of(p.proc.pid, start, start + 120)) for p in phones]
    print(f"REGISTERs of a refused account in its first 2 min (the first attempt counts 2): "
          f"app {counts[0]}   bare {counts[1]}")
    for p in phones:
        p.stop()


def main():
    registrar = RegistrarWatch()
    app = Phone("app", [sys.argv[1], RUN], {"VARNOK_LOG": "info"})
    bare = Phone("bare", [sys.argv[2], RUN, "watch"])
    phones = [app, bare]
    start = time.monotonic() - 1
    if None in both_ok(phones, start):
        sys.exit("a phone did not register")
    time.sleep(2)

    # 1. The registrar down for 10 s.
    argv = stop_registrar()
    time.sleep(10)
    start_registrar(argv)
    back = time.monotonic()
    a, b = both_ok(phones, back)
    print(f"registrar back after 10 s down -> ok:  app {seconds(a, back)} s   bare {seconds(b, back)} s   "
          f"bare/app {ratio(a and a - back, b and b - back)}")
    time.sleep(2)

    # 2. The registrar dead for 2 minutes: the REGISTERs that failed meanwhile.
    argv = stop_registrar()
    down = time.monotonic()
    time.sleep(120)
    counts = [p.registers_between(down, down + 120) for p in phones]
    start_registrar(argv)
    print(f"REGISTERs per minute of a dead registrar (over 2 min): app {counts[0] / 2:.1f}   bare {counts[1] / 2:.1f}")
    back = time.monotonic()
    a, b = both_ok(phones, back)
    print(f"  (after the 2 min outage, back -> ok: app {seconds(a, back)} s   bare {seconds(b, back)} s)")
    time.sleep(2)

    # 3. The registrar restarts and its end of the connection is lost; the probe's phase decides
    # when it is noticed, so three rounds.
    shown = [[], []]
    for _ in range(3):
        sh("nft add table inet vn_bench && nft add chain inet vn_bench out '{ type filter hook output priority 0; }' && "
           "nft add rule inet vn_bench out tcp sport 5061 drop")
        argv = stop_registrar()
        dead = time.monotonic()
        sh("ss -K -tn 'sport = :5061' >/dev/null")  # the connection it left behind goes without a word
        start_registrar(argv)
        sh("nft delete table inet vn_bench")
        for i, p in enumerate(phones):
            noticed = p.first_after(dead, None, 60)
            shown[i].append(None if noticed is None else noticed - dead)
        both_ok(phones, dead)
        time.sleep(2)
    worst = [None if None in s else max(s) for s in shown]
    mean = [None if None in s else sum(s) / len(s) for s in shown]
    fmt = lambda v: "never" if v is None else f"{v:.1f}"
    print(f"silently dead connection, shown Online while unreachable (3 rounds): app mean {fmt(mean[0])} s, "
          f"max {fmt(worst[0])} s   bare mean {fmt(mean[1])} s, max {fmt(worst[1])} s   "
          f"bare/app (mean) {ratio(mean[0], mean[1])}")

    # 4. The default route gone for 5 s; the registrar's own address stays, so a phone that judges
    # the route to its server stays at "ok".
    sh("ip route del default")
    gone = time.monotonic()
    time.sleep(5)
    sh(f"ip route add default via {ROUTED} dev lo")
    back = time.monotonic()
    time.sleep(1)
    figures = []
    for p in phones:
        if not [s for _, s in p.after(gone) if s != "ok"]:
            figures.append("stayed ok")
            continue
        ok = p.first_after(back, "ok", WAIT_OK)
        figures.append("dropped, back -> ok " + seconds(ok, back) + " s")
    print(f"default route gone 5 s, the registrar's address kept: app {figures[0]}   bare {figures[1]}")
    time.sleep(2)

    # 5. The registrar's routed address gone for 15 s.
    route_loss(phones, registrar)
    time.sleep(2)

    # 6. The network gone for 5 s, back without the registrar's name, which resolves 10 s later.
    name_back(phones)
    for p in phones:
        p.stop()

    # 7. A refused password.
    refused([sys.argv[1], RUN, "not-the-password"], [sys.argv[2], RUN, "watch", "not-the-password"], registrar)


if __name__ == "__main__":
    main()
