"""The command dispatcher through the real bridge of the real window.

Run inside the shell tier's gui_session.sh: python3 dispatch_e2e.py <case>.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell"))

import shell_e2e as e2e  # noqa: E402


def case_bad_args(home):
    app = e2e.App(home)
    try:
        s = app.s
        cases = [
            ("__VN_SHELL__.core.invoke('cmd_call')",
             "invalid args `address` for command `cmd_call`: command cmd_call missing required key address"),
            ("__VN_SHELL__.core.invoke('cmd_send_dtmf', {digit: '12'})",
             "invalid args `digit` for command `cmd_send_dtmf`: invalid value: string \"12\", expected a character"),
            ("__VN_SHELL__.core.invoke('cmd_set_mini', {on: 1})",
             "invalid args `on` for command `cmd_set_mini`: invalid type: integer `1`, expected a boolean"),
            ("__VN_SHELL__.core.invoke('cmd_log_call', {remote: 'r', duration: 5.5, direction: 'in'})",
             "invalid args `duration` for command `cmd_log_call`: invalid type: floating point `5.5`, expected i64"),
            ("__VN_SHELL__.core.invoke('cmd_register', {domain: 'd', ext: '1', pass: 'p'})",
             "invalid args `extension` for command `cmd_register`: command cmd_register missing required key extension"),
        ]
        for expression, text in cases:
            e2e.equal(s.settle(expression), ["err", text], expression)
    finally:
        app.close()


def case_raw_bytes(home):
    app = e2e.App(home)
    try:
        got = app.s.settle("__VN_SHELL__.core.invoke('cmd_register', new Uint8Array([1, 2, 3]))")
        e2e.equal(got, ["err", "invalid args `domain` for command `cmd_register`: command cmd_register "
                               "expected a value for key domain but the IPC call used a bytes payload"], "raw bytes")
    finally:
        app.close()


def case_tasks_back_to_back(home):
    app = e2e.App(home)
    try:
        got = app.s.run("""
            const done = arguments[arguments.length - 1];
            const settle = (p) => p.then((v) => ['ok', v], (e) => ['err', e.message]);
            const a = settle(__VN_SHELL__.core.invoke('cmd_get_history'));
            const b = settle(__VN_SHELL__.core.invoke('cmd_get_history'));
            Promise.all([a, b]).then(done);""")
        e2e.equal(len(got), 2, "answers")
        for answer in got:
            e2e.check(answer[0] == "ok" and isinstance(answer[1], list) or answer[0] == "err" and answer[1],
                      "task command answered: %r" % (answer,))
        e2e.equal(got[0], got[1], "both calls give the same listing")
    finally:
        app.close()


def case_history(home):
    app = e2e.App(home)
    try:
        s = app.s
        e2e.equal(s.settle("__VN_SHELL__.core.invoke('cmd_log_call', {remote: 'r', duration: 5.5, direction: 'in'})")[0],
                  "err", "a fractional duration")
        e2e.equal(s.settle("__VN_SHELL__.core.invoke('cmd_log_call', {remote: 'sip:2000@x', duration: 62, "
                           "direction: 'out', extra: true})"), ["ok", None], "a call logged")
        got = s.settle("__VN_SHELL__.core.invoke('cmd_get_history')")
        e2e.equal(got[0], "ok", "listing")
        e2e.equal(len(got[1]), 1, "rows (the refused call wrote nothing)")
        row = got[1][0]
        # Key order as the page sees it (the WebDriver transport does not keep it).
        keys = s.settle("__VN_SHELL__.core.invoke('cmd_get_history').then((rows) => Object.keys(rows[0]))")
        e2e.equal(keys, ["ok", ["id", "remote", "direction", "duration", "timestamp"]], "record keys in order")
        e2e.equal((row["remote"], row["direction"], row["duration"]), ("sip:2000@x", "out", 62), "record")
    finally:
        app.close()


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    CASES[sys.argv[1]](e2e.Home())
    print("ok", sys.argv[1])
