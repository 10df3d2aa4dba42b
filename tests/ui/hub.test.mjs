import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './harness/index.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

// Opens the page after its boot has ended on the sign-in screen, with a log of what each page
// event listener saw and of the tone operations, in the order they happened.
async function openHub() {
  const t = await h.open();
  await t.shell.waitForCall('cmd_load_saved_credentials');
  await t.shell.waitForListener();
  await t.page.waitForFunction(() => !document.getElementById('screen-login').classList.contains('hidden'));
  await t.page.evaluate(() => {
    window.log = [];
    const visible = () => ['login', 'dialpad', 'call', 'incoming', 'history', 'contacts', 'settings', 'mini']
      .find((n) => !document.getElementById(`screen-${n}`).classList.contains('hidden')) ?? null;
    for (const name of ['vn:registration', 'vn:call']) {
      document.addEventListener(name, (e) => window.log.push({
        event: name,
        detail: e.detail,
        sameObject: e.detail === VNApp.activeCall,
        activeCall: structuredClone(VNApp.activeCall),
        registrationState: VNApp.registrationState,
        screen: visible(),
      }));
    }
    for (const op of ['startRingtone', 'stopRingtone', 'startRingback', 'stopRingback']) {
      VNApp[op] = () => window.log.push({ tone: op });
    }
  });
  // Emits one payload and returns what it caused, with the state and screen afterwards.
  t.step = (payload, from) => t.page.evaluate(([p, hasPayload, f]) => {
    if (f !== undefined) {
      if (f) VNApp.show(f);
      else document.querySelectorAll('.screen').forEach((el) => el.classList.add('hidden'));
    }
    window.log = [];
    window.__VN_FAKE__.emit('linphone:event', p, hasPayload);
    const screen = ['login', 'dialpad', 'call', 'incoming', 'history', 'contacts', 'settings', 'mini']
      .find((n) => !document.getElementById(`screen-${n}`).classList.contains('hidden')) ?? null;
    return { log: window.log, registrationState: VNApp.registrationState, activeCall: VNApp.activeCall, screen };
  }, [payload, payload !== undefined, from]);
  return t;
}

// state text, screen visible before (null: none), registrationState after, screen after.
const REGISTRATION_CASES = [
  ['ok', 'login', 'ok', 'dialpad'],
  ['OK', 'login', 'ok', 'dialpad'],
  ['Registered', null, 'ok', 'dialpad'],
  ...['dialpad', 'call', 'incoming', 'history', 'contacts', 'settings', 'mini'].map((s) => ['ok', s, 'ok', s]),
  ['failed', 'login', 'failed', 'login'],
  ['Error', 'login', 'failed', 'login'],
  ...['dialpad', 'call', 'incoming', 'settings', 'mini'].map((s) => ['failed', s, 'failed', 'login']),
  ['progress', 'login', 'progress', 'login'],
  ['IN_PROGRESS', 'dialpad', 'progress', 'dialpad'],
  ['cleared', 'dialpad', 'none', 'dialpad'],
  ['none', 'login', 'none', 'login'],
  ['unknown', 'login', 'unknown', 'login'],
  ['Something_New', 'history', 'something_new', 'history'],
  [undefined, 'dialpad', '', 'dialpad'],
];

test('registration events: state translation, vn:registration before navigation, navigation rules', async () => {
  const t = await openHub();
  for (const [state, from, expected, screen] of REGISTRATION_CASES) {
    const payload = { type: 'RegistrationState', ...(state === undefined ? {} : { state }), message: 'm' };
    const r = await t.step(payload, from);
    const label = `${state} from ${from}`;
    assert.equal(r.registrationState, expected, label);
    assert.equal(r.screen, screen, label);
    assert.equal(r.log.length, 1, label);
    assert.deepEqual(r.log[0].detail, { state: expected, cause: expected === 'failed' ? 'refused' : '', raw: JSON.parse(JSON.stringify(payload)) }, label);
    assert.equal(r.log[0].registrationState, expected, label);
    assert.equal(r.log[0].screen, from, `${label}: listeners run before the screen changes`);
  }
  await t.close();
});

test('events without payload or of another type are ignored', async () => {
  const t = await openHub();
  for (const payload of [undefined, null, { type: 'Other', state: 'ok' }, { state: 'ok' }, 'ok', 7]) {
    const r = await t.step(payload, 'login');
    assert.deepEqual(r, { log: [], registrationState: 'none', activeCall: null, screen: 'login' }, String(payload));
  }
  await t.close();
});

const call = (state, extra = {}) => ({ type: 'CallState', state, remote: 'sip:100@pbx.example', remote_display: 'Ann', ...extra });
const ann = (state) => ({ remote: 'sip:100@pbx.example', display: 'Ann', state });

// A call's life: payload, activeCall after, vn:call detail (null: none), tones, screen after.
const CALL_SEQUENCE = [
  [call('outgoing_init'), ann('calling'), ann('calling'), [], 'call'],
  [call('Outgoing_Progress'), ann('calling'), ann('calling'), [], 'call'],
  [call('outgoing_ringing'), ann('ringing'), ann('ringing'), ['startRingback'], 'call'],
  [call('connected'), ann('connected'), ann('connected'), ['stopRingtone', 'stopRingback'], 'call'],
  [call('running'), ann('connected'), ann('connected'), ['stopRingtone', 'stopRingback'], 'call'],
  [call('pausing'), ann('connected'), null, [], 'call'],
  [call('paused'), ann('connected'), null, [], 'call'],
  [call('resuming'), ann('connected'), null, [], 'call'],
  [call('StreamsRunning'), ann('connected'), ann('connected'), ['stopRingtone', 'stopRingback'], 'call'],
  [call('idle'), ann('connected'), null, [], 'call'],
  [call('ended'), ann('connected'), null, [], 'call'],
  [call('error'), null, { state: 'released', remote: 'sip:100@pbx.example' }, ['stopRingtone', 'stopRingback'], 'dialpad'],
  [call('released'), null, { state: 'released', remote: '' }, ['stopRingtone', 'stopRingback'], 'dialpad'],
  [call('incoming', { remote: 'sip:7@x', remote_display: '' }), { remote: 'sip:7@x', display: 'sip:7@x', state: 'incoming' },
    { remote: 'sip:7@x', display: 'sip:7@x', state: 'incoming' }, ['startRingtone'], 'incoming'],
  [{ type: 'CallState', state: 'IncomingCall' }, { remote: '', display: '', state: 'incoming' },
    { remote: '', display: '', state: 'incoming' }, ['startRingtone'], 'incoming'],
  [call('end'), null, { state: 'released', remote: '' }, ['stopRingtone', 'stopRingback'], 'dialpad'],
  [call('unknown'), null, null, [], 'dialpad'],
];

test('call events: activeCall, then vn:call, then tones, then the screen', async () => {
  const t = await openHub();
  await t.page.evaluate(() => VNApp.show('dialpad'));
  let screenBefore = 'dialpad';
  for (const [payload, activeCall, detail, tones, screen] of CALL_SEQUENCE) {
    const r = await t.step(payload);
    const label = payload.state;
    assert.deepEqual(r.activeCall, activeCall, label);
    assert.equal(r.screen, screen, label);
    const events = r.log.filter((e) => e.event);
    assert.deepEqual(events.map((e) => e.detail), detail ? [detail] : [], label);
    assert.deepEqual(r.log.filter((e) => e.tone).map((e) => e.tone), tones, label);
    if (detail) {
      assert.equal(r.log[0].event, 'vn:call', `${label}: the event comes before the tones`);
      assert.deepEqual(events[0].activeCall, activeCall, `${label}: listeners see the new activeCall`);
      assert.equal(events[0].screen, screenBefore, `${label}: listeners run while the old screen shows`);
      assert.equal(events[0].sameObject, false, `${label}: the detail is a copy`);
    }
    screenBefore = screen;
  }
  await t.close();
});

test('a second incoming call replaces the active one and shows the incoming screen', async () => {
  const t = await openHub();
  await t.step(call('connected'));
  const r = await t.step(call('incoming', { remote: 'sip:9@x', remote_display: 'Zed' }));
  assert.deepEqual(r.activeCall, { remote: 'sip:9@x', display: 'Zed', state: 'incoming' });
  assert.equal(r.screen, 'incoming');
  await t.close();
});

test('a listener that throws keeps neither the other listeners nor the screen change from running', async () => {
  const t = await openHub();
  await t.page.evaluate(() => {
    document.addEventListener('vn:call', () => { throw new Error('listener fault'); }, { capture: true });
  });
  const r = await t.step(call('outgoing_ringing'), 'dialpad');
  assert.equal(r.log.filter((e) => e.event === 'vn:call').length, 1);
  assert.deepEqual(r.log.filter((e) => e.tone).map((e) => e.tone), ['startRingback']);
  assert.equal(r.screen, 'call');
  await t.close();
});
