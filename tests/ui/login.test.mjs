// The sign-in screen in the real page: checks, the store-then-register order, the busy state and
// what ends it, Enter, the language row, and the portal link.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './harness/index.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

async function openLogin(options) {
  const t = await h.open(options);
  await t.shell.waitForListener();
  return t;
}

async function fill(t, domain, ext, pass) {
  await t.page.fill('#login-domain', domain);
  await t.page.fill('#login-ext', ext);
  await t.page.fill('#login-pass', pass);
}

const registration = (t, state) => t.shell.emit({ type: 'RegistrationState', state, message: '' });

const form = (t) => t.page.evaluate(() => {
  const connect = document.getElementById('login-connect');
  const error = document.getElementById('login-error');
  return {
    disabled: connect.disabled,
    caption: connect.textContent,
    error: error.classList.contains('visible') ? error.textContent : null,
    focus: document.activeElement?.id ?? null,
    domain: window._vnDomain ?? null,
  };
});

test('Connect trims domain and extension, keeps the password, stores before registering', async () => {
  const t = await openLogin();
  await fill(t, '  pbx.example.org\t', ' 1001 ', '  secret pass  ');
  await t.page.click('#login-connect');
  await t.shell.waitForCall('cmd_register');
  const names = (await t.shell.names()).filter((n) => n === 'cmd_save_credentials' || n === 'cmd_register');
  assert.deepEqual(names, ['cmd_save_credentials', 'cmd_register']);
  assert.deepEqual((await t.shell.calls('cmd_save_credentials'))[0].args,
    { domain: 'pbx.example.org', ext: '1001', pass: '  secret pass  ' });
  assert.deepEqual((await t.shell.calls('cmd_register'))[0].args,
    { domain: 'pbx.example.org', extension: '1001', password: '  secret pass  ' });
  const { focus, ...busy } = await form(t);
  assert.deepEqual(busy, { disabled: true, caption: 'Connecting…', error: null, domain: 'pbx.example.org' });

  // Both commands have answered: the screen waits for the registration's outcome.
  await registration(t, 'progress');
  assert.equal((await form(t)).disabled, true);
  await registration(t, 'ok');
  const after = await form(t);
  assert.deepEqual([after.disabled, after.caption, after.error], [false, 'Connect', null]);
  await t.close();
});

test('the checks stop at the first missing value, focus it and send nothing', async () => {
  const cases = [
    [['', '', ''], 'Domain is required.', 'login-domain'],
    [['   ', '1001', 'p'], 'Domain is required.', 'login-domain'],
    [['pbx.example.org', ' ', 'p'], 'Extension is required.', 'login-ext'],
    [['pbx.example.org', '1001', ''], 'Password is required.', 'login-pass'],
  ];
  const t = await openLogin();
  for (const [values, message, focus] of cases) {
    await fill(t, ...values);
    await t.page.click('#login-connect');
    const f = await form(t);
    assert.deepEqual([f.error, f.focus, f.disabled, f.caption], [message, focus, false, 'Connect'], values.join('|'));
  }
  assert.deepEqual(await t.shell.calls('cmd_save_credentials'), []);
  assert.equal(await t.page.getAttribute('#login-error', 'role'), 'alert');

  // A password of spaces only is a password; the previous error line is cleared.
  await fill(t, 'pbx.example.org', '1001', '   ');
  await t.page.click('#login-connect');
  await t.shell.waitForCall('cmd_register');
  assert.equal((await form(t)).error, null);
  await t.close();
});

test('Enter in a field presses Connect, and does nothing while a sign-in is under way', async () => {
  const t = await openLogin({ handlers: { cmd_save_credentials: { pending: true } } });
  await fill(t, 'pbx.example.org', '1001', 'pw');
  await t.page.press('#login-ext', 'Enter');
  await t.shell.waitForCall('cmd_save_credentials');
  await t.page.press('#login-pass', 'Enter');
  await t.page.click('#login-connect', { force: true });
  await t.shell.settle('cmd_save_credentials', { resolve: null });
  await t.shell.waitForCall('cmd_register');
  assert.equal((await t.shell.calls('cmd_save_credentials')).length, 1);
  assert.equal((await t.shell.calls('cmd_register')).length, 1);
  await t.close();
});

// A store that fails is the keyring's fault, not the credentials': it says so, and no registration
// starts.
test('a refused store or registration start shows its failure and frees the button', async () => {
  const cases = [
    ['cmd_save_credentials', 'vault locked', 0, "The account could not be saved in the system's keyring."],
    ['cmd_register', 'Invalid SIP identity address', 1, 'Registration failed. Check credentials and try again.'],
  ];
  for (const [command, text, registers, error] of cases) {
    const t = await openLogin({ handlers: { [command]: { reject: text } } });
    await fill(t, 'pbx.example.org', '1001', 'pw');
    await t.page.click('#login-connect');
    const logged = await t.waitForConsole('[login] register error:');
    assert.match(logged.text, new RegExp(text));
    assert.equal(logged.type, 'error');
    const { focus, ...idle } = await form(t);
    assert.deepEqual(idle, {
      disabled: false, caption: 'Connect', domain: 'pbx.example.org', error,
    });
    assert.equal((await t.shell.calls('cmd_register')).length, registers, command);
    await t.close();
  }
});

test('a registration that fails later shows the failure and ends the busy state', async () => {
  const t = await openLogin();
  await fill(t, 'pbx.example.org', '1001', 'pw');
  await t.page.click('#login-connect');
  await t.shell.waitForCall('cmd_register');
  await registration(t, 'failed');
  const f = await form(t);
  assert.deepEqual([f.disabled, f.caption, f.error],
    [false, 'Connect', 'Registration failed. Check credentials and try again.']);
  assert.equal(await t.visibleScreen(), 'login');
  await t.close();
});

test('language row: it marks the current language, also one picked on the settings screen', async () => {
  const t = await openLogin({ storage: { vn_lang: 'es' } });
  const row = () => t.page.$$eval('.login-langpick .lang-btn',
    (bs) => bs.map((b) => `${b.dataset.lang}:${b.textContent}${b.classList.contains('active') ? '*' : ''}`));
  assert.deepEqual(await row(), ['en:EN', 'es:ES*', 'ar:AR']);

  await t.page.click('.lang-btn[data-lang="ar"]');
  assert.deepEqual(await row(), ['en:EN', 'es:ES', 'ar:AR*']);
  assert.equal(await t.page.evaluate(() => [vnGetLang(), document.documentElement.dir].join()), 'ar,rtl');

  // Signed in, a language picked in settings, then signed out: the row shows that language.
  await t.page.evaluate(() => VNApp.show('settings'));
  await t.page.click('#settings-langpick .lang-btn[data-lang="en"]');
  await t.page.click('#settings-signout');
  await t.page.waitForFunction(() => !document.getElementById('screen-login').classList.contains('hidden'));
  assert.deepEqual(await row(), ['en:EN*', 'es:ES', 'ar:AR']);
  await t.close();
});

test('a language change keeps the error text and relabels Connect, also while it is disabled', async () => {
  const t = await openLogin({ handlers: { cmd_register: { pending: true } } });
  await t.page.click('#login-connect');
  await t.page.click('.lang-btn[data-lang="es"]');
  const idle = await form(t);
  assert.deepEqual([idle.disabled, idle.caption, idle.error], [false, 'Conectar', 'Domain is required.']);

  await fill(t, 'pbx.example.org', '1001', 'pw');
  await t.page.click('#login-connect');
  await t.shell.waitForCall('cmd_register');
  assert.equal((await form(t)).caption, await t.page.evaluate(() => vnT('login.connecting')));
  await t.page.click('.lang-btn[data-lang="ar"]');
  const busy = await form(t);
  assert.deepEqual([busy.disabled, busy.caption], [true, 'اتصال']);
  await t.close();
});

test('the footer links to the portal address the shell provides, in a new browsing context', async () => {
  const t = await openLogin({ portalUrl: 'https://billing.test.example/' });
  const link = await t.page.$eval('.login-footer a', (a) => [a.getAttribute('href'), a.target, a.textContent]);
  assert.deepEqual(link, ['https://billing.test.example/', '_blank', 'Get your SIP link']);
  await t.close();
});

test('the form keeps its values after a sign-out; the next registration event copies the domain', async () => {
  const t = await openLogin();
  await fill(t, ' pbx.kept.example ', '1001', 'pw');
  await t.page.click('#login-connect');
  await t.shell.waitForCall('cmd_register');
  await registration(t, 'ok');
  assert.equal(await t.visibleScreen(), 'dialpad');

  // Signed out; meanwhile another domain was known to the page.
  await t.page.evaluate(() => { window._vnDomain = 'other.example'; VNApp.show('login'); });
  await registration(t, 'cleared');
  const values = await t.page.$$eval('#login-domain, #login-ext, #login-pass', (els) => els.map((e) => e.value));
  assert.deepEqual(values, [' pbx.kept.example ', '1001', 'pw']);
  assert.equal((await form(t)).domain, 'pbx.kept.example');
  await t.close();
});
