import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './harness/index.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const ACCOUNT = { domain: 'pbx.example.com', extension: '1001', password: 's3cret' };
const SAVED = { domain: 'saved.example.com', extension: '2002', password: 'pw' };
const REGISTER_ARGS = (a) => ({ domain: a.domain, extension: a.extension, password: a.password });

// The page's console without the lines that other areas' scripts write under their own tags.
const ownConsole = (t) => t.console.filter((m) => !/^\[(?!VN boot\])[^\]]+\]/.test(m.text));

const state = (t) => t.page.evaluate(() => ({
  registrationState: VNApp.registrationState,
  domain: window._vnDomain,
}));

test('token sign-in: exchanges the first token, registers, shows the keypad once register answers', async () => {
  const t = await h.open({
    query: '?x=1&token=a%20b%2B&token=second',
    handlers: { cmd_handle_token: { resolve: ACCOUNT }, cmd_register: { pending: true } },
  });
  const [reg] = await t.shell.waitForCall('cmd_register');
  assert.deepEqual(reg.args, REGISTER_ARGS(ACCOUNT));
  assert.deepEqual((await t.shell.calls('cmd_handle_token')).map((c) => c.args), [{ token: 'a b+' }]);
  assert.equal(await t.visibleScreen(), 'login', 'no navigation before register answers');
  await t.shell.settle('cmd_register', { resolve: null });
  await t.page.waitForFunction(() => !document.getElementById('screen-dialpad').classList.contains('hidden'));
  assert.deepEqual(await t.shownScreens(), ['dialpad']);
  assert.deepEqual(await state(t), { registrationState: 'none', domain: ACCOUNT.domain });
  assert.deepEqual(await t.shell.calls('cmd_load_saved_credentials'), []);
  assert.deepEqual(ownConsole(t), []);
  await t.close();
});

test('a token exchange without a complete account falls back to the saved account silently', async () => {
  for (const result of [null, { ...ACCOUNT, extension: '' }, { domain: 'd', extension: 'e' }, 'text']) {
    const t = await h.open({
      query: '?token=tok',
      handlers: { cmd_handle_token: { resolve: result }, cmd_load_saved_credentials: { resolve: SAVED } },
    });
    const [reg] = await t.shell.waitForCall('cmd_register');
    assert.deepEqual(reg.args, REGISTER_ARGS(SAVED), JSON.stringify(result));
    await t.page.waitForFunction(() => !document.getElementById('screen-dialpad').classList.contains('hidden'));
    assert.equal((await state(t)).domain, SAVED.domain);
    assert.deepEqual(ownConsole(t), [], JSON.stringify(result));
    await t.close();
  }
});

test('a rejected token exchange or token register is warned and the saved account is tried', async () => {
  const cases = [
    { cmd_handle_token: { reject: 'Invalid token' } },
    { cmd_handle_token: { resolve: ACCOUNT }, cmd_register: [{ reject: 'Linphone not initialized' }, { resolve: null }] },
  ];
  for (const handlers of cases) {
    const t = await h.open({ query: '?token=tok', handlers: { ...handlers, cmd_load_saved_credentials: { resolve: SAVED } } });
    await t.shell.waitForCall('cmd_load_saved_credentials');
    await t.page.waitForFunction(() => !document.getElementById('screen-dialpad').classList.contains('hidden'));
    const warned = t.tagged('[VN boot]');
    assert.equal(warned.length, 1);
    assert.equal(warned[0].type, 'warning');
    assert.match(warned[0].text, /^\[VN boot\] token handling failed: (Invalid token|Linphone not initialized)/);
    assert.deepEqual((await t.shell.calls('cmd_register')).at(-1).args, REGISTER_ARGS(SAVED));
    await t.close();
  }
});

test('saved account: "progress" is set before register, the keypad shows once it answers', async () => {
  for (const query of ['', '?token=', '?other=1']) {
    const t = await h.open({ query, handlers: { cmd_load_saved_credentials: { resolve: SAVED }, cmd_register: { pending: true } } });
    const [reg] = await t.shell.waitForCall('cmd_register');
    assert.deepEqual(reg.args, REGISTER_ARGS(SAVED));
    assert.deepEqual(await state(t), { registrationState: 'progress', domain: SAVED.domain });
    assert.equal(await t.visibleScreen(), 'login');
    assert.deepEqual(await t.shell.calls('cmd_handle_token'), [], query);
    await t.shell.settle('cmd_register', { resolve: null });
    await t.page.waitForFunction(() => !document.getElementById('screen-dialpad').classList.contains('hidden'));
    assert.deepEqual(ownConsole(t), []);
    await t.close();
  }
});

test('a registration event while register is pending is handled at once; the boot still ends on the keypad', async () => {
  const t = await h.open({ handlers: { cmd_load_saved_credentials: { resolve: SAVED }, cmd_register: { pending: true } } });
  await t.shell.waitForCall('cmd_register');
  await t.shell.emit({ type: 'RegistrationState', state: 'failed' });
  assert.equal(await t.page.evaluate(() => VNApp.registrationState), 'failed');
  await t.shell.settle('cmd_register', { resolve: null });
  await t.page.waitForFunction(() => !document.getElementById('screen-dialpad').classList.contains('hidden'));
  await t.close();
});

test('saved-account failures end on the sign-in screen with a warning; "progress" stays after a register rejection', async () => {
  const cases = [
    [{ cmd_load_saved_credentials: { resolve: SAVED }, cmd_register: { reject: 'Invalid SIP identity address' } }, 'progress', 'Invalid SIP identity address'],
    [{ cmd_load_saved_credentials: { reject: 'Element not found. (0x80070490)' } }, 'none', 'Element not found. (0x80070490)'],
  ];
  for (const [handlers, registrationState, error] of cases) {
    const t = await h.open({ handlers });
    await t.waitForConsole('[VN boot]');
    const own = ownConsole(t);
    assert.equal(own.length, 1);
    assert.equal(own[0].type, 'warning');
    assert.ok(own[0].text.startsWith(`[VN boot] loadCredentials failed: ${error}`), own[0].text);
    assert.deepEqual(await t.shownScreens(), ['login']);
    assert.equal((await state(t)).registrationState, registrationState);
    await t.close();
  }
});

test('no token and no saved account: the sign-in screen, nothing on the console', async () => {
  for (const saved of [null, { domain: '', extension: '', password: '' }]) {
    const t = await h.open({ handlers: { cmd_load_saved_credentials: { resolve: saved } } });
    await t.shell.waitForCall('cmd_load_saved_credentials');
    assert.deepEqual(await t.shownScreens(), ['login']);
    assert.deepEqual(await t.shell.calls('cmd_register'), []);
    assert.deepEqual(await state(t), { registrationState: 'none', domain: undefined });
    assert.deepEqual(ownConsole(t), []);
    await t.close();
  }
});

test('any other boot failure is logged as fatal and shows the sign-in screen', async () => {
  const t = await h.open({
    navigate: false,
    init: [{ fn: () => { window.URLSearchParams = function () { throw new Error('query unreadable'); }; } }],
  });
  await t.page.goto(t.url);
  const msg = await t.waitForConsole('[VN boot] fatal:');
  assert.equal(msg.type, 'error');
  assert.match(msg.text, /^\[VN boot\] fatal: Error: query unreadable/);
  assert.deepEqual(await t.shownScreens(), ['login']);
  await t.close();
});
