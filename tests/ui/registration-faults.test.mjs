// Registration failures as the real page shows them: a call screen kept through any of them, a
// signed-in phone that loses its connection staying where the user is (badge and compact bar
// offline or linking, never Online, and Online again by itself), and the sign-in form's failure
// text by cause, with Connect usable after a network failure.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './harness/index.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const SAVED = { domain: 'pbx.example.org', extension: '1001', password: 'secret1001' };
const CHECK_CREDENTIALS = 'Registration failed. Check credentials and try again.';
const UNVERIFIED = "The server's identity could not be verified.";
const NO_CONNECTION = 'No connection. The phone connects by itself as soon as there is one.';

const registration = (t, state, cause) =>
  t.shell.emit({ type: 'RegistrationState', state, message: '', ...(cause === undefined ? {} : { cause }) });
const call = (t, state) =>
  t.shell.emit({ type: 'CallState', state, remote: 'sip:2000@pbx.example.org', remote_display: 'Desk' });

// Where the user is: the visible screen, and in compact mode the screen that expanding returns
// to; the keypad's badge and the compact bar's dot and state line, shown or not.
const where = (t) => t.page.evaluate(() => {
  const $ = (id) => document.getElementById(id);
  const visible = ['login', 'dialpad', 'call', 'incoming', 'history', 'contacts', 'settings', 'mini']
    .find((n) => !$(`screen-${n}`).classList.contains('hidden'));
  return {
    screen: visible === 'mini' ? `mini>${VNApp._prevScreen}` : visible,
    badge: `${$('dp-status').className}|${$('dp-status-text').textContent}`,
    bar: `${$('mini-dot').className}|${$('mini-sub').textContent}`,
  };
});

const form = (t) => t.page.evaluate(() => {
  const connect = document.getElementById('login-connect');
  const error = document.getElementById('login-error');
  return { enabled: !connect.disabled, error: error.classList.contains('visible') ? error.textContent : null };
});

// Fills the form and presses Connect; waits for the command that the press ends with.
async function connect(t, command = 'cmd_register') {
  const calls = (await t.shell.calls(command)).length;
  await t.page.fill('#login-domain', SAVED.domain);
  await t.page.fill('#login-ext', SAVED.extension);
  await t.page.fill('#login-pass', SAVED.password);
  await t.page.click('#login-connect');
  await t.shell.waitForCall(command, calls + 1);
}

// A page signed in through the form: Connect, then "progress" and "ok" on the keypad.
async function signedIn() {
  const t = await h.open();
  await t.shell.waitForCall('cmd_load_saved_credentials');
  await t.shell.waitForListener();
  await connect(t);
  await registration(t, 'progress');
  await registration(t, 'ok');
  assert.equal((await where(t)).screen, 'dialpad');
  return t;
}

// How each screen is reached from the keypad of a signed-in phone, and whether a call exists there.
const SCREENS = {
  keypad: { call: false, reach: async () => {} },
  history: { call: false, reach: (t) => t.page.click('#nav-history') },
  settings: { call: false, reach: (t) => t.page.click('#nav-settings') },
  compact: { call: false, reach: (t) => t.page.click('#dp-mini') },
  outgoing: { call: true, reach: (t) => call(t, 'outgoing_progress') },
  incoming: { call: true, reach: (t) => call(t, 'incoming') },
  connected: { call: true, reach: async (t) => { await call(t, 'outgoing_ringing'); await call(t, 'connected'); } },
  held: { call: true, reach: async (t) => { await call(t, 'connected'); await call(t, 'pausing'); await call(t, 'paused'); } },
};
const SHOWN = {
  keypad: 'dialpad', history: 'history', settings: 'settings', compact: 'mini>dialpad',
  outgoing: 'call', incoming: 'incoming', connected: 'call', held: 'call',
};

// Registration events (state, cause; undefined: no cause field) and what the keypad's badge and the
// idle compact bar then show; `signIn`: whether they ask the user to sign in again.
const EVENTS = [
  ['failed', 'network', 'status-badge|Offline', 'mini-dot|Offline', false],
  ['failed', 'untrusted', 'status-badge fail|Unverified', 'mini-dot fail|Unverified', false],
  ['progress', '', 'status-badge busy|Linking', 'mini-dot busy|Linking', false],
  ['none', '', 'status-badge|Offline', 'mini-dot|Offline', false],
  ['failed', 'refused', 'status-badge fail|Failed', 'mini-dot fail|Failed', true],
  ['failed', undefined, 'status-badge fail|Failed', 'mini-dot fail|Failed', true],
];

// Back on the keypad of the signed-in phone, Online, with no call and out of compact mode.
async function reset(t) {
  if (await t.page.evaluate(() => VNApp.activeCall !== null)) await call(t, 'released');
  await t.page.evaluate(() => { if (document.documentElement.classList.contains('mini')) VNApp.exitMini(); });
  await registration(t, 'ok');
  await t.page.evaluate(() => VNApp.show('dialpad'));
}

test('signed in: every screen through each registration event, the call screens kept through all', async () => {
  const t = await signedIn();
  for (const [name, { call: inCall, reach }] of Object.entries(SCREENS)) {
    for (const [state, cause, badge, bar, signIn] of EVENTS) {
      const label = `${name}: ${state} ${cause}`;
      await reset(t);
      await reach(t);
      assert.equal((await where(t)).screen, SHOWN[name], label);
      await registration(t, state, cause);
      const now = await where(t);
      assert.equal(now.badge, badge, label);
      if (inCall) {
        assert.equal(now.screen, SHOWN[name], `${label}: the call screen stays`);
        await call(t, 'released');
        const after = await where(t);
        assert.equal(after.screen, signIn ? 'login' : 'dialpad', `${label}: after the call`);
        assert.equal(after.bar, bar, `${label}: after the call`);
      } else {
        assert.equal(now.bar, bar, label);
        const kept = name === 'compact' ? 'mini>login' : 'login';
        assert.equal(now.screen, signIn ? kept : SHOWN[name], label);
      }
      if (!signIn) {
        // The engine signs in again by itself: Online where the user still is.
        await registration(t, 'progress');
        await registration(t, 'ok');
        const back = await where(t);
        assert.deepEqual([back.screen, back.badge], [inCall ? 'dialpad' : SHOWN[name], 'status-badge ok|Online'], label);
      }
    }
  }
  await t.close();
});

test('a drop right after the return changes no screen during a call, and hang-up stays at hand', async () => {
  const t = await signedIn();
  await call(t, 'connected');
  for (const [state, cause] of [['failed', 'network'], ['progress', ''], ['ok', ''], ['none', ''], ['failed', 'network']]) {
    await registration(t, state, cause);
    assert.equal((await where(t)).screen, 'call', `${state} ${cause}`);
  }
  await t.page.click('#call-hangup');
  await t.shell.waitForCall('cmd_hangup');
  await t.close();
});

test('started with the saved account: a lost connection keeps the keypad, a refusal asks to sign in', async () => {
  for (const [cause, screen, badge, error] of [
    ['network', 'dialpad', 'status-badge|Offline', null],
    ['refused', 'login', 'status-badge fail|Failed', CHECK_CREDENTIALS],
  ]) {
    const t = await h.open({ handlers: { cmd_load_saved_credentials: { resolve: SAVED } } });
    await t.shell.waitForCall('cmd_register');
    await t.page.waitForFunction(() => !document.getElementById('screen-dialpad').classList.contains('hidden'));
    await registration(t, 'failed', cause);
    const now = await where(t);
    assert.deepEqual([now.screen, now.badge], [screen, badge], cause);
    if (error) assert.equal((await form(t)).error, error, cause);
    await registration(t, 'ok');
    assert.deepEqual(await where(t), { screen: 'dialpad', badge: 'status-badge ok|Online', bar: 'mini-dot ok|Online' }, cause);
    await t.close();
  }
});

test('Connect not yet at "ok": the failure text tells the cause, Connect stays usable, a later "ok" moves on', async () => {
  const t = await h.open();
  await t.shell.waitForListener();
  for (const [cause, error] of [
    ['network', NO_CONNECTION], ['untrusted', UNVERIFIED], ['refused', CHECK_CREDENTIALS], [undefined, CHECK_CREDENTIALS],
  ]) {
    await t.page.evaluate(() => VNApp.show('login'));
    await connect(t);
    await registration(t, 'progress');
    await registration(t, 'failed', cause);
    assert.equal((await where(t)).screen, 'login', String(cause));
    assert.deepEqual(await form(t), { enabled: true, error }, String(cause));
    // The engine's own retries change nothing on the form.
    await registration(t, 'progress');
    assert.deepEqual(await form(t), { enabled: true, error }, String(cause));
    await connect(t);
    await registration(t, 'failed', cause);
    await registration(t, 'ok');
    assert.equal((await where(t)).screen, 'dialpad', String(cause));
    assert.equal((await form(t)).error, null, String(cause));
  }
  await t.close();
});

test('a new Connect after a refusal is not signed in: its network failure shows the form again', async () => {
  const t = await signedIn();
  await registration(t, 'failed', 'refused');
  assert.equal((await where(t)).screen, 'login');
  await connect(t);
  await registration(t, 'failed', 'network');
  assert.equal((await where(t)).screen, 'login');
  assert.deepEqual(await form(t), { enabled: true, error: NO_CONNECTION });
  await t.close();
});

test('the network and the unverified server failure texts in each language', async () => {
  const TEXTS = {
    en: [NO_CONNECTION, UNVERIFIED],
    es: ['Sin conexión. El teléfono se conecta solo en cuanto la haya.', 'No se pudo verificar la identidad del servidor.'],
    ar: ['لا يوجد اتصال. سيتصل الهاتف تلقائيًا فور توفره.', 'تعذّر التحقق من هوية الخادم.'],
  };
  const t = await h.open();
  await t.shell.waitForListener();
  for (const [lang, [network, untrusted]] of Object.entries(TEXTS)) {
    await t.page.evaluate((l) => vnSetLang(l), lang);
    for (const [cause, text] of [['network', network], ['untrusted', untrusted]]) {
      await connect(t);
      await registration(t, 'failed', cause);
      assert.deepEqual(await form(t), { enabled: true, error: text }, `${lang} ${cause}`);
    }
  }
  await t.close();
});

test('the keyring failure text in each language', async () => {
  const TEXTS = {
    en: "The account could not be saved in the system's keyring.",
    es: 'No se pudo guardar la cuenta en el llavero del sistema.',
    ar: 'تعذّر حفظ الحساب في سلسلة مفاتيح النظام.',
  };
  const t = await h.open({ handlers: { cmd_save_credentials: { reject: 'The name org.freedesktop.secrets was not provided' } } });
  await t.shell.waitForListener();
  for (const [lang, text] of Object.entries(TEXTS)) {
    await t.page.evaluate((l) => vnSetLang(l), lang);
    await connect(t, 'cmd_save_credentials');
    await t.page.waitForFunction(() => !document.getElementById('login-connect').disabled);
    assert.deepEqual(await form(t), { enabled: true, error: text }, lang);
  }
  assert.equal((await t.shell.calls('cmd_register')).length, 0);
  await t.close();
});
