// The active-call and incoming-call screens, driven through the real event hub with engine
// events from the fake shell and the page's timers on the test clock.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './harness/index.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const DOMAIN = 'pbx.example';
const START = Date.UTC(2026, 0, 5, 9, 0, 0);

// A signed-in page (so `_vnDomain` is set by the boot) with its clock under test control, and
// the call-related VNApp operations recorded in the shell's call list, in order with the commands.
async function openPage(handlers = {}, { domain = DOMAIN } = {}) {
  const account = domain ? { resolve: { domain, extension: '1001', password: 'pw' } } : { resolve: null };
  const t = await h.open({ navigate: false, handlers: { cmd_load_saved_credentials: account, ...handlers } });
  // Paused well ahead of the start time, so that a slow machine never finds the pause in the past.
  await t.page.clock.install({ time: START });
  await t.page.clock.pauseAt(START + 10_000);
  await t.page.goto(t.url);
  await t.shell.waitForCall(domain ? 'cmd_register' : 'cmd_load_saved_credentials');
  await t.page.evaluate(() => {
    for (const name of ['stopRingtone', 'playDtmf']) {
      const real = VNApp[name];
      VNApp[name] = (...args) => {
        window.__VN_FAKE__.calls.push({ name: `VNApp.${name}`, args, seq: window.__VN_FAKE__.calls.length });
        return real(...args);
      };
    }
  });
  return t;
}

const STATES = {
  calling: 'outgoing_progress', ringing: 'outgoing_ringing', incoming: 'incoming',
  connected: 'connected', running: 'running', error: 'error', released: 'released',
};
const engine = (t, state, remote = '2001', display = '') =>
  t.shell.emit({ type: 'CallState', state: STATES[state], remote, remote_display: display });

const text = (t, sel) => t.page.textContent(sel);
const logRows = async (t) => (await t.shell.calls('cmd_log_call')).map((c) => c.args);
// Lets pending command answers and their continuations run.
const settle = (t) => t.page.evaluate(() => new Promise((r) => queueMicrotask(r)));

async function badge(t) {
  return t.page.evaluate(() => ({
    cls: document.getElementById('call-state-badge').className,
    text: document.getElementById('call-state-text').textContent,
  }));
}

// Everything of the active-call screen that a reset brings back.
async function startLook(t) {
  return t.page.evaluate(() => {
    const b = (id) => document.getElementById(id);
    return {
      mute: [b('call-mute').textContent, b('call-mute').title, b('call-mute').classList.contains('active')],
      hold: [b('call-hold').title, b('call-hold').classList.contains('active')],
      keypad: [b('call-dtmf-toggle').classList.contains('active'), b('dtmf-panel').classList.contains('open')],
      timer: b('call-timer').textContent,
      name: b('call-name').textContent,
      badge: [b('call-state-badge').className, b('call-state-text').textContent],
    };
  });
}
const START_LOOK = {
  mute: ['\u{1F507}', 'Mute', false],
  hold: ['Hold', false],
  keypad: [false, false],
  timer: '00:00',
  name: '\u2014',
  badge: ['status-badge busy', 'Connecting'],
};

async function forwardTo(t, buttonSel, entry) {
  await t.page.click(buttonSel);
  await t.page.fill('#vn-ov-input', entry);
  await t.page.click('#vn-ov-go');
}

test('both screens are built once with their markup, texts and keys', async () => {
  const t = await openPage();
  const markup = await t.page.evaluate(() => {
    const d = (id) => {
      const e = document.getElementById(id);
      return e && { cls: e.className, text: e.textContent, title: e.title, key: e.getAttribute('data-i18n') };
    };
    const caption = (id) => {
      const l = document.getElementById(id).parentElement.querySelector('.call-action-label');
      return [l.textContent, l.getAttribute('data-i18n'), document.getElementById(id).parentElement.className];
    };
    const call = document.getElementById('screen-call');
    return {
      order: [...call.querySelectorAll('[id]')].map((e) => e.id),
      title: [call.querySelector('.screen-header .screen-title').textContent,
        call.querySelector('.screen-title').getAttribute('data-i18n')],
      badge: d('call-state-badge'), stateText: d('call-state-text'),
      mini: { ...d('call-mini'), titleKey: document.getElementById('call-mini').getAttribute('data-i18n-title') },
      avatar: d('call-avatar'), name: d('call-name'), timer: d('call-timer'),
      actions: ['call-mute', 'call-hold', 'call-dtmf-toggle', 'call-forward'].map((id) => [d(id), caption(id)]),
      panel: d('dtmf-panel'),
      keys: [...document.querySelectorAll('#dtmf-panel .dtmf-grid .dtmf-key')].map((k) => [k.dataset.digit, k.textContent]),
      hangup: [d('call-hangup'), document.getElementById('call-hangup').parentElement.className],
      incoming: {
        avatar: d('incoming-avatar'), name: d('incoming-name'),
        label: [...document.querySelectorAll('#screen-incoming .caller-label')].map((l) => [l.textContent, l.getAttribute('data-i18n')]),
        row: document.querySelector('#screen-incoming .incoming-actions')
          && [...document.querySelectorAll('#screen-incoming .incoming-actions > .call-action-wrap > button')].map((b) => b.id),
        buttons: ['incoming-decline', 'incoming-forward', 'incoming-accept'].map((id) => {
          const b = document.getElementById(id);
          return [b.className, b.textContent, b.title, b.style.width, b.style.height, b.style.fontSize, caption(id).slice(0, 2)];
        }),
      },
    };
  });
  assert.deepEqual(markup.order, ['call-state-badge', 'call-state-text', 'call-mini', 'call-avatar', 'call-name',
    'call-timer', 'call-mute', 'call-hold', 'call-dtmf-toggle', 'call-forward', 'dtmf-panel', 'call-hangup']);
  assert.deepEqual(markup.title, ['Active Call', 'call.title']);
  assert.equal(markup.badge.cls, 'status-badge busy');
  assert.deepEqual([markup.stateText.text, markup.stateText.key], ['Connecting', 'call.connecting']);
  assert.deepEqual([markup.mini.cls, markup.mini.text, markup.mini.title, markup.mini.titleKey],
    ['vn-back-btn', '\u2921', 'Mini', 'mini.button']);
  assert.deepEqual([markup.avatar.cls, markup.avatar.text], ['caller-avatar', '\u{1F464}']);
  assert.deepEqual([markup.name.cls, markup.name.text], ['caller-name', '\u2014']);
  assert.deepEqual([markup.timer.cls, markup.timer.text], ['call-timer', '00:00']);
  const circle = 'vn-btn vn-btn-muted vn-btn-circle';
  assert.deepEqual(markup.actions.map(([b, c]) => [b.cls, b.text, b.title, ...c]), [
    [circle, '\u{1F507}', 'Mute', 'Mute', 'call.mute', 'call-action-wrap'],
    [circle, '\u23F8\uFE0F', 'Hold', 'Hold', 'call.hold', 'call-action-wrap'],
    [circle, '\u{1F50A}', 'Keypad', 'Keypad', 'call.keypad', 'call-action-wrap'],
    [circle, '\u21AA', 'Forward', 'Forward', 'call.forward', 'call-action-wrap'],
  ]);
  assert.equal(markup.panel.cls, 'dtmf-panel');
  assert.deepEqual(markup.keys.map(([digit]) => digit), ['1', '2', '3', '4', '5', '6', '7', '8', '9', '*', '0', '#']);
  assert.ok(markup.keys.every(([digit, label]) => digit === label));
  assert.deepEqual([markup.hangup[0].cls, markup.hangup[0].text, markup.hangup[0].title, markup.hangup[1]],
    ['vn-btn vn-btn-red vn-btn-circle call-hangup-btn', '\u260F', 'Hang up', 'call-hangup-wrap']);

  const inc = markup.incoming;
  assert.deepEqual([inc.avatar.cls, inc.avatar.text], ['caller-avatar large', '\u{1F464}']);
  assert.deepEqual([inc.name.cls, inc.name.text, inc.name.key], ['caller-name', 'Unknown', 'incoming.unknown']);
  assert.deepEqual(inc.label, [['Incoming call', 'incoming.label']]);
  assert.deepEqual(inc.row, ['incoming-decline', 'incoming-forward', 'incoming-accept']);
  assert.deepEqual(inc.buttons, [
    ['vn-btn vn-btn-red vn-btn-circle', '\u2716', '', '64px', '64px', '26px', ['Decline', 'incoming.decline']],
    ['vn-btn vn-btn-muted vn-btn-circle', '\u21AA', 'Forward', '54px', '54px', '22px', ['Forward', 'call.forward']],
    ['vn-btn vn-btn-green vn-btn-circle', '\u260F', '', '64px', '64px', '22px', ['Accept', 'incoming.accept']],
  ]);
  assert.deepEqual(t.pageErrors, []);
  await t.close();
});

test('an outgoing call: name, badge per state, the counting, and one row at the hang-up click', async () => {
  const t = await openPage();
  await engine(t, 'calling', '2001', 'Front <b>Desk</b>');
  assert.equal(await t.visibleScreen(), 'call');
  assert.equal(await text(t, '#call-name'), 'Front <b>Desk</b>');
  assert.deepEqual(await badge(t), { cls: 'status-badge busy', text: 'Calling\u2026' });
  await engine(t, 'ringing', '2001', '');
  assert.equal(await text(t, '#call-name'), '2001');
  assert.deepEqual(await badge(t), { cls: 'status-badge ok', text: 'Ringing\u2026' });

  await t.clock.runFor(3000);
  await engine(t, 'connected', '2001', 'Front Desk');
  assert.deepEqual(await badge(t), { cls: 'status-badge ok', text: 'Connected' });
  assert.equal(await text(t, '#call-timer'), '00:00');
  await t.clock.runFor(127_000);
  assert.equal(await text(t, '#call-timer'), '02:07');
  await t.clock.runFor(400);
  assert.equal(await text(t, '#call-timer'), '02:07');

  await t.page.click('#call-hangup');
  await t.shell.waitForCall('cmd_hangup');
  assert.deepEqual(await logRows(t), [{ remote: '2001', duration: 127, direction: 'out' }]);
  await t.clock.runFor(5000);
  assert.equal(await text(t, '#call-timer'), '02:07', 'the display keeps the time of the click');

  await engine(t, 'released', '2001');
  assert.equal(await t.visibleScreen(), 'dialpad');
  assert.equal((await logRows(t)).length, 1, 'the release after the click writes nothing');
  assert.deepEqual(await startLook(t), START_LOOK);
  await t.close();
});

test('the time display counts minutes past an hour: 62:05 and 125:00', async () => {
  const t = await openPage();
  await engine(t, 'connected');
  await t.clock.runFor(3725_000);
  assert.equal(await text(t, '#call-timer'), '62:05');
  await t.clock.runFor(125 * 60_000 - 3725_000);
  assert.equal(await text(t, '#call-timer'), '125:00');
  await engine(t, 'released');
  assert.deepEqual(await logRows(t), [{ remote: '2001', duration: 7500, direction: 'out' }]);
  await t.close();
});

test('the counting runs from the first "connected": a resume or a refresh does not restart it', async () => {
  const t = await openPage();
  await engine(t, 'connected');
  await t.clock.runFor(42_000);
  assert.equal(await text(t, '#call-timer'), '00:42');
  // Held and resumed, then a session refresh: each comes back as "connected".
  await engine(t, 'running');
  assert.equal(await text(t, '#call-timer'), '00:42');
  await t.clock.runFor(5_000);
  await engine(t, 'connected');
  await t.clock.runFor(1_000);
  assert.equal(await text(t, '#call-timer'), '00:48');
  await engine(t, 'released');
  assert.deepEqual(await logRows(t), [{ remote: '2001', duration: 48, direction: 'out' }]);
  // The next call counts from its own first "connected".
  await engine(t, 'connected', '2002');
  await t.clock.runFor(3_000);
  assert.equal(await text(t, '#call-timer'), '00:03');
  await engine(t, 'released', '2002');
  assert.deepEqual((await logRows(t))[1], { remote: '2002', duration: 3, direction: 'out' });
  await t.close();
});

test('a change of the wall clock during a call changes neither the timer nor the duration', async () => {
  const t = await openPage();
  await engine(t, 'connected');
  await t.clock.runFor(10_000);
  await t.clock.setSystemTime(START - 3_600_000);
  await t.clock.runFor(5_000);
  assert.equal(await text(t, '#call-timer'), '00:15');
  await t.clock.setSystemTime(START + 7_200_000);
  await t.clock.runFor(1_000);
  assert.equal(await text(t, '#call-timer'), '00:16');
  await engine(t, 'released');
  assert.deepEqual(await logRows(t), [{ remote: '2001', duration: 16, direction: 'out' }]);
  await t.close();
});

// How calls end, and the one history row each gives (or none).
const ENDINGS = [
  ['an unanswered outgoing call', async (t) => {
    await engine(t, 'calling'); await engine(t, 'ringing'); await t.clock.runFor(20_000);
    await engine(t, 'released');
  }, [{ remote: '2001', duration: 0, direction: 'out' }]],
  ['a connected call that fails: error, then released', async (t) => {
    await engine(t, 'calling'); await engine(t, 'connected'); await t.clock.runFor(9_000);
    await engine(t, 'error'); await engine(t, 'released');
  }, [{ remote: '2001', duration: 9, direction: 'out' }]],
  ['an incoming call ended by the caller', async (t) => {
    await engine(t, 'incoming', '3003'); await t.clock.runFor(10_000);
    await engine(t, 'released', '3003');
  }, [{ remote: '3003', duration: 0, direction: 'in' }]],
  ['an incoming call declined', async (t) => {
    await engine(t, 'incoming', '3003'); await t.clock.runFor(4_000);
    await t.page.click('#incoming-decline'); await t.shell.waitForCall('cmd_hangup');
    await engine(t, 'released', '3003');
  }, [{ remote: '3003', duration: 0, direction: 'in' }]],
  ['an incoming call forwarded before answering', async (t) => {
    await engine(t, 'incoming', '3003');
    await forwardTo(t, '#incoming-forward', '2001'); await t.shell.waitForCall('cmd_redirect');
    await engine(t, 'released', '3003');
  }, [{ remote: '3003', duration: 0, direction: 'in' }]],
  ['an incoming call answered and talked for 31 s', async (t) => {
    await engine(t, 'incoming', '3003'); await t.page.click('#incoming-accept');
    await engine(t, 'connected', '3003'); await t.clock.runFor(31_000);
    await engine(t, 'released', '3003');
  }, [{ remote: '3003', duration: 31, direction: 'in' }]],
  ['a call whose remote is empty', async (t) => {
    await engine(t, 'calling', ''); await engine(t, 'connected', ''); await engine(t, 'released', '');
  }, []],
];

test('each call that ends is written once, with its direction and counted seconds', async () => {
  for (const [name, run, rows] of ENDINGS) {
    const t = await openPage();
    await run(t);
    await settle(t);
    assert.deepEqual(await logRows(t), rows, name);
    assert.equal(await t.visibleScreen(), 'dialpad', name);
    await t.close();
  }
});

test('a call that ends muted, on hold and with the keypad open leaves the next call in the start look', async () => {
  const t = await openPage();
  await engine(t, 'connected');
  await t.page.click('#call-mute');
  await t.page.click('#call-hold');
  await t.page.click('#call-dtmf-toggle');
  await t.shell.waitForCall('cmd_hold');
  const during = await startLook(t);
  assert.deepEqual([during.mute[2], during.hold, during.keypad], [true, ['Resume', true], [true, true]]);

  await engine(t, 'released');
  assert.deepEqual(await startLook(t), START_LOOK);
  await engine(t, 'calling', '2002');
  const next = await startLook(t);
  assert.deepEqual([next.mute, next.hold, next.keypad, next.timer],
    [START_LOOK.mute, START_LOOK.hold, START_LOOK.keypad, '00:00']);
  await t.close();
});

test('hold and resume send their commands; a rejection puts the button back and warns', async () => {
  const t = await openPage({ cmd_resume: { reject: 'Call resume failed' } });
  await engine(t, 'connected');
  await t.page.click('#call-hold');
  await t.shell.waitForCall('cmd_hold');
  assert.deepEqual((await startLook(t)).hold, ['Resume', true]);
  assert.equal(await text(t, '#call-hold + .call-action-label'), 'Hold', 'the caption stays');

  await t.page.click('#call-hold');
  await t.shell.waitForCall('cmd_resume');
  const warning = await t.waitForConsole('[call] hold/resume error:');
  assert.equal(warning.type, 'warning');
  assert.ok(warning.text.includes('Call resume failed'));
  assert.deepEqual((await startLook(t)).hold, ['Resume', true], 'still on hold');

  await t.shell.set('cmd_hold', { reject: 'No active call' });
  await t.shell.set('cmd_resume', { resolve: null });
  await t.page.click('#call-hold');
  await t.shell.waitForCall('cmd_resume', 2);
  assert.deepEqual((await startLook(t)).hold, ['Hold', false]);
  await t.page.click('#call-hold');
  await t.shell.waitForCall('cmd_hold', 2);
  await t.waitForConsole(/hold\/resume error:.*No active call/);
  assert.deepEqual((await startLook(t)).hold, ['Hold', false]);
  await t.close();
});

test('a resume rejection that arrives after the call ended leaves the next call unheld', async () => {
  const t = await openPage({ cmd_resume: { pending: true } });
  await engine(t, 'connected');
  await t.page.click('#call-hold');
  await t.shell.waitForCall('cmd_hold');
  await t.page.click('#call-hold');
  await t.shell.waitForCall('cmd_resume');
  await engine(t, 'released');
  await t.shell.settle('cmd_resume', { reject: 'No active call' });
  await t.waitForConsole('[call] hold/resume error:');
  assert.deepEqual((await startLook(t)).hold, ['Hold', false]);
  await t.close();
});

test('the keypad panel unfolds; each key plays its tone, then sends its digit', async () => {
  const t = await openPage({ cmd_send_dtmf: [{ resolve: null }, { reject: 'No active call' }] });
  await engine(t, 'connected');
  await t.page.click('#call-dtmf-toggle');
  assert.deepEqual((await startLook(t)).keypad, [true, true]);
  await t.page.click('.dtmf-key[data-digit="5"]');
  await t.page.click('.dtmf-key[data-digit="#"]');
  await t.shell.waitForCall('cmd_send_dtmf', 2);
  const seen = (await t.shell.calls()).filter((c) => /playDtmf|send_dtmf/.test(c.name));
  assert.deepEqual(seen.map((c) => [c.name, c.args]), [
    ['VNApp.playDtmf', ['5']], ['cmd_send_dtmf', { digit: '5' }],
    ['VNApp.playDtmf', ['#']], ['cmd_send_dtmf', { digit: '#' }],
  ]);
  await t.waitForConsole(/^\[call\] sendDtmf error:.*No active call/);
  await t.page.click('#call-dtmf-toggle');
  assert.deepEqual((await startLook(t)).keypad, [false, false]);
  await t.close();
});

// Entry typed in the forward dialog -> the address sent.
const TARGETS = [
  ['2001', `sip:2001@${DOMAIN}`],
  ['a@b', 'sip:a@b'],
  ['sip:x@y', 'sip:x@y'],
  ['SIP:x@y', 'sip:SIP:x@y'],
  ['  2002  ', `sip:2002@${DOMAIN}`],
];

test('forwarding builds the target address from the entry, during a call and before answering', async () => {
  const t = await openPage();
  await engine(t, 'connected');
  for (const [entry] of TARGETS) await forwardTo(t, '#call-forward', entry);
  await t.shell.waitForCall('cmd_transfer', TARGETS.length);
  assert.deepEqual((await t.shell.calls('cmd_transfer')).map((c) => c.args.target), TARGETS.map(([, target]) => target));

  await engine(t, 'incoming', '3003');
  for (const [entry] of TARGETS) await forwardTo(t, '#incoming-forward', entry);
  await t.shell.waitForCall('cmd_redirect', TARGETS.length);
  assert.deepEqual((await t.shell.calls('cmd_redirect')).map((c) => c.args.target), TARGETS.map(([, target]) => target));
  await t.close();

  const bare = await openPage({}, { domain: null });
  await engine(bare, 'connected');
  await forwardTo(bare, '#call-forward', '2001');
  assert.equal((await bare.shell.waitForCall('cmd_transfer'))[0].args.target, 'sip:2001@', 'no domain known');
  await bare.close();
});

test('a cancelled or empty forward dialog sends nothing', async () => {
  const t = await openPage();
  await engine(t, 'connected');
  await t.page.click('#call-forward');
  assert.equal(await t.page.textContent('#vn-ov-title'), 'Forward to');
  assert.equal(await t.page.getAttribute('#vn-ov-input', 'placeholder'), 'Number or extension');
  await t.page.click('#vn-ov-cancel');
  await forwardTo(t, '#call-forward', '   ');
  await engine(t, 'incoming', '3003');
  await t.page.click('#incoming-forward');
  await t.page.press('#vn-ov-input', 'Escape');
  await settle(t);
  assert.deepEqual((await t.shell.names()).filter((n) => /transfer|redirect/.test(n)), []);
  await t.close();
});

test('a forward shows "Forwarding…" until the next call event', async () => {
  const t = await openPage();
  await engine(t, 'connected');
  await forwardTo(t, '#call-forward', '2001');
  await t.page.waitForFunction(() => document.getElementById('call-state-text').textContent === 'Forwarding\u2026');
  assert.deepEqual(await badge(t), { cls: 'status-badge busy', text: 'Forwarding\u2026' });
  await t.clock.runFor(60_000);
  assert.equal((await badge(t)).text, 'Forwarding\u2026');
  await engine(t, 'released');
  assert.deepEqual(await badge(t), { cls: 'status-badge busy', text: 'Connecting' });
  await t.close();
});

test('a failed forward 1 s before the call ends: notice, reset at release, old text 2500 ms after the failure', async () => {
  const t = await openPage({ cmd_transfer: { reject: 'Transfer failed' } });
  await engine(t, 'connected');
  await forwardTo(t, '#call-forward', '2001');
  const warning = await t.waitForConsole('[call] transfer error:');
  assert.equal(warning.type, 'warning');
  assert.ok(warning.text.includes('Transfer failed'));
  assert.deepEqual(await badge(t), { cls: 'status-badge ok', text: 'Forward failed' });

  await t.clock.runFor(1000);
  await engine(t, 'released');
  assert.deepEqual(await badge(t), { cls: 'status-badge busy', text: 'Connecting' });
  await t.clock.runFor(1400);
  assert.equal((await badge(t)).text, 'Connecting');
  await t.clock.runFor(100);
  assert.deepEqual(await badge(t), { cls: 'status-badge busy', text: 'Connected' });
  await t.close();
});

test('two failed forwards in a row bring back the text from before the first', async () => {
  const t = await openPage({ cmd_transfer: { reject: 'Transfer failed' } });
  await engine(t, 'connected');
  await forwardTo(t, '#call-forward', '2001');
  await t.waitForConsole('[call] transfer error:');
  await t.clock.runFor(1000);
  await forwardTo(t, '#call-forward', '2002');
  await t.shell.waitForCall('cmd_transfer', 2);
  await t.page.waitForFunction(() => document.getElementById('call-state-text').textContent === 'Forward failed');
  await t.clock.runFor(2000);
  assert.equal((await badge(t)).text, 'Forward failed', 'the first failure\'s timer no longer runs');
  await t.clock.runFor(500);
  assert.equal((await badge(t)).text, 'Connected');
  await t.close();
});

test('a failed hang-up warns and shows the keypad; the call is already written', async () => {
  const t = await openPage({ cmd_hangup: { reject: 'No active call' } });
  await engine(t, 'connected');
  await t.clock.runFor(3_000);
  await t.page.click('#call-hangup');
  const warning = await t.waitForConsole('[call] hangup error:');
  assert.equal(warning.type, 'warning');
  assert.ok(warning.text.includes('No active call'));
  assert.equal(await t.visibleScreen(), 'dialpad');
  assert.deepEqual(await logRows(t), [{ remote: '2001', duration: 3, direction: 'out' }]);
  await t.close();
});

test('a failed history write changes nothing on the screen', async () => {
  const t = await openPage({ cmd_log_call: { reject: 'database is locked' } });
  await engine(t, 'connected');
  await engine(t, 'released');
  await settle(t);
  assert.deepEqual(await startLook(t), START_LOOK);
  assert.deepEqual(t.console.filter((m) => m.text.includes('database is locked')), []);
  assert.deepEqual(t.pageErrors, []);
  await t.close();
});

test('the compact-bar button enters compact mode', async () => {
  const t = await openPage();
  await engine(t, 'connected');
  await t.page.click('#call-mini');
  assert.equal(await t.visibleScreen(), 'mini');
  assert.ok(await t.page.evaluate(() => document.documentElement.classList.contains('mini')));
  assert.equal((await t.shell.waitForCall('cmd_set_mini'))[0].args.on, true);
  await t.close();
});

test('the incoming screen names the caller: display name, else remote, else "Unknown", as plain text', async () => {
  const t = await openPage();
  const cases = [['3003', 'Ana <i>Ruiz</i>', 'Ana <i>Ruiz</i>'], ['3004', '', '3004'], ['', '', 'Unknown']];
  for (const [remote, display, shown] of cases) {
    await engine(t, 'incoming', remote, display);
    assert.equal(await t.visibleScreen(), 'incoming');
    assert.equal(await text(t, '#incoming-name'), shown);
    assert.equal(await t.page.evaluate(() => document.querySelector('#incoming-name *')), null);
  }
  await engine(t, 'connected', '3003', 'Somebody else');
  await engine(t, 'released', '3003');
  assert.equal(await text(t, '#incoming-name'), 'Unknown', 'other events leave the incoming screen alone');
  await t.close();
});

test('accept stops the ringtone first; a rejected accept only warns', async () => {
  const t = await openPage({ cmd_accept: { reject: 'No incoming call' } });
  await engine(t, 'incoming', '3003');
  const before = (await t.shell.calls()).length;
  await t.page.click('#incoming-accept');
  await t.shell.waitForCall('cmd_accept');
  assert.deepEqual((await t.shell.calls()).slice(before).map((c) => c.name), ['VNApp.stopRingtone', 'cmd_accept']);
  const warning = await t.waitForConsole('[incoming] accept error:');
  assert.equal(warning.type, 'warning');
  assert.ok(warning.text.includes('No incoming call'));
  assert.equal(await t.visibleScreen(), 'incoming');
  await t.close();
});

test('decline stops the ringtone, then hangs up; a rejection warns and shows the keypad', async () => {
  const t = await openPage({ cmd_hangup: { reject: 'No active call' } });
  await engine(t, 'incoming', '3003');
  const before = (await t.shell.calls()).length;
  await t.page.click('#incoming-decline');
  await t.waitForConsole(/^\[incoming\] hangup error:.*No active call/);
  assert.deepEqual((await t.shell.calls()).slice(before).map((c) => c.name), ['VNApp.stopRingtone', 'cmd_hangup']);
  assert.equal(await t.visibleScreen(), 'dialpad');
  await t.close();
});

test('a redirect stops the ringtone only once it succeeded', async () => {
  const t = await openPage({ cmd_redirect: [{ reject: 'Redirect failed' }, { pending: true }] });
  await engine(t, 'incoming', '3003');
  const ringtoneStops = async () => (await t.shell.calls('VNApp.stopRingtone')).length;
  const stopsBefore = await ringtoneStops();

  await forwardTo(t, '#incoming-forward', '2001');
  await t.waitForConsole(/^\[incoming\] redirect error:.*Redirect failed/);
  assert.equal(await ringtoneStops(), stopsBefore);
  assert.equal(await t.visibleScreen(), 'incoming');

  await forwardTo(t, '#incoming-forward', '2001');
  await t.shell.waitForCall('cmd_redirect', 2);
  assert.equal(await ringtoneStops(), stopsBefore, 'not while the redirect is under way');
  await t.shell.settle('cmd_redirect', { resolve: null });
  await t.page.waitForFunction((n) => window.__VN_FAKE__.calls.filter((c) => c.name === 'VNApp.stopRingtone').length > n,
    stopsBefore);
  await t.close();
});
