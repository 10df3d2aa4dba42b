// The settings screen in the real page: its markup and footer, what page load applies from
// storage, the device lists, the language buttons, the update button's two roles, the ringtone
// and on-top switches, the tune list, and sign-out.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './harness/index.mjs';
import { installAudioDouble } from './harness/audio-double.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

// The page after boot with the settings screen opened from the keypad's navigation.
async function openSettings(options = {}) {
  const t = await h.open(options);
  await t.shell.waitForCall('cmd_load_saved_credentials');
  await t.page.evaluate(() => VNApp.show('dialpad'));
  await t.page.click('#nav-settings');
  return t;
}

const $text = (t, id) => t.page.evaluate((i) => document.getElementById(i).textContent, id);
const options = (t, id) => t.page.$$eval(`#${id} option`, (os) => os.map((o) => [o.value, o.textContent]));
const storage = (t) => t.page.evaluate(() => ({ ...localStorage }));
const tick = (t) => t.page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
// Button state as "disabled|classes|caption".
const button = (t, id) => t.page.evaluate((i) => {
  const b = document.getElementById(i);
  return `${b.disabled ? 'disabled' : 'enabled'}|${b.className}|${b.textContent}`;
}, id);

test('markup: header, six sections with their rows, footer with the shell version', async () => {
  const t = await openSettings();
  await t.page.waitForFunction(() => document.getElementById('app-version').textContent !== '');
  const shape = await t.page.evaluate(() => {
    const s = document.getElementById('screen-settings');
    const header = s.querySelector(':scope > .screen-header');
    const body = s.querySelector(':scope > .settings-body');
    return {
      header: [...header.children].map((el) => [el.id, el.className, el.title, el.textContent, el.style.width]),
      body: [...body.children].map((el) => (el.classList.contains('vn-divider') ? '--'
        : [el.querySelector('.settings-section-title').textContent,
          ...[...el.querySelectorAll('.settings-row')].map((r) => r.querySelector('.settings-row-label').textContent)])),
      controls: ['settings-mic', 'settings-speaker', 'settings-tone'].map((id) =>
        `${document.getElementById(id).className}<${document.getElementById(id).parentElement.className}`),
      switches: ['settings-ringtone', 'settings-ontop'].map((id) => {
        const el = document.getElementById(id);
        return `${el.type}|${el.parentElement.className}|${el.nextElementSibling.className}`;
      }),
      langs: [...document.querySelectorAll('#settings-langpick > .lang-btn')].map((b) => `${b.dataset.lang}:${b.textContent}`),
      footer: s.querySelector(':scope > .version-footer').innerText.split('\n'),
      last: s.lastElementChild.className,
    };
  });
  assert.deepEqual(shape.header, [
    ['settings-back', 'vn-back-btn', 'Back', '\u2190', ''],
    ['', 'screen-title', '', 'Settings', ''],
    ['', '', '', '', '36px'],
  ]);
  assert.deepEqual(shape.body, [
    ['Audio', 'Microphone', 'Speaker'], '--', ['Language'], '--', ['Updates'], '--',
    ['Notifications', 'Ringtone', 'Tone'], '--', ['Window', 'Always on top'], '--', ['Account'],
  ]);
  assert.deepEqual(shape.controls, Array(3).fill('vn-select<settings-row-control'));
  assert.deepEqual(shape.switches, Array(2).fill('checkbox|vn-toggle|vn-toggle-track'));
  assert.deepEqual(shape.langs, ['en:EN', 'es:ES', 'ar:AR']);
  assert.equal(shape.footer[0], 'VARNOK PHONE V1.2.6', 'shown in upper case');
  assert.equal(shape.footer.length, 2, 'a one-line credit under it');
  assert.equal(shape.last, 'version-footer');
  assert.equal(await $text(t, 'app-version'), 'v1.2.6');
  assert.equal(await button(t, 'settings-update'), 'enabled|vn-btn vn-btn-muted|Check for updates');
  assert.equal(await button(t, 'settings-signout'), 'enabled|vn-btn vn-btn-red|Sign Out');
  assert.equal(await $text(t, 'settings-update-status'), '');
  await t.close();
});

test('before the screen is first opened the device lists say Loading; a failed version query leaves the footer bare', async () => {
  const t = await h.open({
    init: [{ fn: () => { window.__VN_SHELL__.app.getVersion = () => Promise.reject(new Error('no version')); } }],
  });
  await t.shell.waitForCall('cmd_load_saved_credentials');
  await tick(t);
  assert.deepEqual(await options(t, 'settings-mic'), [['', 'Loading…']]);
  assert.deepEqual(await options(t, 'settings-speaker'), [['', 'Loading…']]);
  assert.equal((await t.shell.calls('cmd_list_audio_devices')).length, 0, 'nothing is loaded at page load');
  assert.equal(await $text(t, 'app-version'), '');
  assert.deepEqual(t.tagged('[settings]'), []);
  assert.deepEqual(t.pageErrors, []);
  await t.close();
});

test('page load: the stored tune and on-top choice, a switched-on ringtone; nothing written', async () => {
  const cases = [
    [{}, 'classic', false],
    [{ vn_ringtone: 'nope', vn_ontop: 'true' }, 'classic', false],
    [{ vn_ringtone: '', vn_ontop: '0' }, 'classic', false],
    [{ vn_ringtone: 'chime', vn_ontop: '1' }, 'chime', true],
    [{ vn_ringtone: 'soft', vn_ontop: 'yes' }, 'soft', false],
  ];
  for (const [stored, tune, ontop] of cases) {
    const label = JSON.stringify(stored);
    const t = await h.open({ storage: stored });
    await t.shell.waitForCall('cmd_load_saved_credentials');
    const state = await t.page.evaluate(() => ({
      tune: window._vnRingtone,
      list: document.getElementById('settings-tone').value,
      ontop: window._vnAlwaysOnTop,
      ontopSwitch: document.getElementById('settings-ontop').checked,
      ringtone: [window._vnRingtoneEnabled, document.getElementById('settings-ringtone').checked],
    }));
    assert.deepEqual(state, { tune, list: tune, ontop, ontopSwitch: ontop, ringtone: [true, true] }, label);
    assert.deepEqual(await options(t, 'settings-tone'),
      [['classic', 'Classic'], ['pulse', 'Pulse'], ['chime', 'Chime'], ['trill', 'Trill'], ['soft', 'Soft']], label);
    assert.deepEqual((await t.shell.calls('cmd_set_always_on_top')).map((c) => c.args), ontop ? [{ on: true }] : [], label);
    const { vn_lang: _, ...kept } = await storage(t);
    assert.deepEqual(kept, stored, `${label}: storage unchanged`);
    await t.close();
  }
});

test('a stored on-top choice that the window refuses still holds on the page', async () => {
  const t = await h.open({ storage: { vn_ontop: '1' }, handlers: { cmd_set_always_on_top: { reject: 'no window manager' } } });
  await t.shell.waitForCall('cmd_set_always_on_top');
  await tick(t);
  assert.deepEqual(await t.page.evaluate(() => [window._vnAlwaysOnTop, document.getElementById('settings-ontop').checked]), [true, true]);
  assert.deepEqual(t.pageErrors, []);
  assert.deepEqual(t.tagged('[settings]'), []);
  await t.close();
});

test('picking a tune stores it and plays one cycle of it', async () => {
  const t = await openSettings({ clock: true, init: [{ fn: installAudioDouble, arg: {} }] });
  await t.page.selectOption('#settings-tone', 'chime');
  assert.deepEqual(await t.page.evaluate(() => [window._vnRingtone, localStorage.getItem('vn_ringtone')]), ['chime', 'chime']);
  await t.clock.runFor(20000);
  const heard = await t.page.evaluate(() => __audio.snapshot().sounds.map((o) => o.hz));
  assert.deepEqual(heard, [523.25, 659.25, 783.99, 1046.5], 'one cycle of Chime, not repeated');
  // The ringtone of the next incoming call is the tune picked.
  await t.page.evaluate(() => VNApp.startRingtone());
  await t.clock.runFor(100);
  assert.equal(await t.page.evaluate(() => __audio.snapshot().sounds.at(-1).hz), 523.25);
  await t.close();
});

test('a refused storage write: the tune and the on-top choice hold for this run only', async () => {
  const refuse = () => { Storage.prototype.setItem = () => { throw new DOMException('full', 'QuotaExceededError'); }; };
  const t = await openSettings({ init: [{ fn: refuse }] });
  await t.page.evaluate(() => {
    window.__previews = [];
    VNApp.previewRingtone = (k) => window.__previews.push(k);
  });
  await t.page.selectOption('#settings-tone', 'trill');
  await t.page.click('#settings-ontop + .vn-toggle-track');
  await t.shell.waitForCall('cmd_set_always_on_top');
  assert.deepEqual(await t.page.evaluate(() => [window._vnRingtone, window.__previews, window._vnAlwaysOnTop]),
    ['trill', ['trill'], true]);
  assert.deepEqual(await storage(t), {});
  assert.deepEqual(t.pageErrors, []);
  await t.close();
});

test('the ringtone switch silences the ringtone for this run; a restart switches it on again', async () => {
  const t = await openSettings({ clock: true, init: [{ fn: installAudioDouble, arg: {} }] });
  await t.page.click('#settings-ringtone + .vn-toggle-track');
  assert.deepEqual(await t.page.evaluate(() => [window._vnRingtoneEnabled, document.getElementById('settings-ringtone').checked]), [false, false]);
  await t.page.evaluate(() => VNApp.startRingtone());
  await t.clock.runFor(3000);
  assert.equal(await t.page.evaluate(() => __audio.snapshot().sounds.length), 0, 'no ringtone while off');
  const { vn_lang: _, ...kept } = await storage(t);
  assert.deepEqual(kept, {}, 'nothing stored');
  await t.page.reload();
  await t.page.waitForFunction(() => window.VNApp && document.getElementById('settings-ringtone'));
  assert.deepEqual(await t.page.evaluate(() => [window._vnRingtoneEnabled, document.getElementById('settings-ringtone').checked]), [true, true]);
  await t.close();
});

test('the on-top switch stores its choice and sets the window; a rejection changes nothing on the page', async () => {
  for (const answer of [{ resolve: null }, { reject: 'no window manager' }]) {
    const label = JSON.stringify(answer);
    const t = await openSettings({ handlers: { cmd_set_always_on_top: answer } });
    const flip = async (count) => {
      await t.page.click('#settings-ontop + .vn-toggle-track');
      await t.shell.waitForCall('cmd_set_always_on_top', count);
      await tick(t);
      return t.page.evaluate(() => [window._vnAlwaysOnTop, localStorage.getItem('vn_ontop'), document.getElementById('settings-ontop').checked]);
    };
    assert.deepEqual(await flip(1), [true, '1', true], label);
    assert.deepEqual(await flip(2), [false, '0', false], label);
    assert.deepEqual((await t.shell.calls('cmd_set_always_on_top')).map((c) => c.args), [{ on: true }, { on: false }], label);
    assert.deepEqual(t.pageErrors, [], label);
    await t.close();
  }
});

test('device lists: inputs and outputs by kind, "both" in both, the name or else the id', async () => {
  const dev = (id, kind, name = id) => ({ id, name, kind });
  const cases = [
    ['null devices', [dev('PulseAudio: vk_null_source', 'input'), dev('PulseAudio: vk_null_sink', 'output')],
      [['PulseAudio: vk_null_source', 'PulseAudio: vk_null_source']], [['PulseAudio: vk_null_sink', 'PulseAudio: vk_null_sink']]],
    ['a headset of both kinds', [dev('Out A', 'output'), dev('Headset', 'both'), dev('Mic B', 'input'), dev('HDMI', 'other')],
      [['Headset', 'Headset'], ['Mic B', 'Mic B']], [['Out A', 'Out A'], ['Headset', 'Headset']]],
    ['an empty name', [dev('alsa:hw0', 'both', '')], [['alsa:hw0', 'alsa:hw0']], [['alsa:hw0', 'alsa:hw0']]],
    ['no capture device', [dev('ALSA: default', 'output')], [['', 'No microphones found']], [['ALSA: default', 'ALSA: default']]],
    ['no device at all', [], [['', 'No microphones found']], [['', 'No speakers found']]],
  ];
  for (const [label, devices, mics, speakers] of cases) {
    const t = await openSettings({ handlers: { cmd_list_audio_devices: { resolve: devices } } });
    await t.page.waitForFunction(() => document.querySelector('#settings-speaker option').textContent !== 'Loading…');
    assert.deepEqual(await options(t, 'settings-mic'), mics, label);
    assert.deepEqual(await options(t, 'settings-speaker'), speakers, label);
    await t.close();
  }
});

test('picking a device sends its id; the single empty option sends nothing; a rejection is logged', async () => {
  const devices = [
    { id: 'mic-1', name: 'Mic One', kind: 'input' }, { id: 'mic-2', name: 'Mic Two', kind: 'input' },
    { id: 'spk-1', name: 'Speaker One', kind: 'output' }, { id: 'spk-2', name: 'Speaker Two', kind: 'output' },
  ];
  const t = await openSettings({
    handlers: {
      cmd_list_audio_devices: [{ resolve: devices }, { resolve: [devices[2]] }],
      cmd_set_output_device: { reject: 'Playback device not found: spk-2' },
    },
  });
  await t.page.waitForFunction(() => document.getElementById('settings-mic').options.length === 2);
  await t.page.selectOption('#settings-mic', 'mic-2');
  await t.page.selectOption('#settings-speaker', 'spk-2');
  await t.shell.waitForCall('cmd_set_output_device');
  await t.waitForConsole('[settings] setOutputDevice error:');
  assert.deepEqual((await t.shell.calls('cmd_set_input_device')).map((c) => c.args), [{ id: 'mic-2' }]);
  assert.deepEqual((await t.shell.calls('cmd_set_output_device')).map((c) => c.args), [{ id: 'spk-2' }]);
  assert.match(t.tagged('[settings]').map((m) => m.text).join('\n'), /^\[settings\] setOutputDevice error: .*Playback device not found: spk-2/);
  assert.equal(await t.page.inputValue('#settings-speaker'), 'spk-2', 'the screen is left as it is');

  // Each opening loads the lists again: now there is no microphone.
  await t.page.click('#settings-back');
  await t.page.click('#nav-settings');
  await t.page.waitForFunction(() => document.querySelector('#settings-mic option').textContent === 'No microphones found');
  await t.page.selectOption('#settings-mic', '');
  await t.page.evaluate(() => document.getElementById('settings-mic').dispatchEvent(new Event('change')));
  await tick(t);
  assert.equal((await t.shell.calls('cmd_set_input_device')).length, 1, 'the empty option sends nothing');
  assert.equal((await t.shell.calls('cmd_list_audio_devices')).length, 2);
  await t.close();
});

test('each opening shows Loading until the list arrives; a failed list says so in both', async () => {
  const t = await openSettings({ handlers: { cmd_list_audio_devices: { pending: true } } });
  await t.shell.waitForCall('cmd_list_audio_devices');
  assert.deepEqual(await options(t, 'settings-mic'), [['', 'Loading…']]);
  await t.shell.settle('cmd_list_audio_devices', { reject: 'Linphone not initialized' });
  await t.page.waitForFunction(() => document.querySelector('#settings-mic option').textContent !== 'Loading…');
  assert.deepEqual(await options(t, 'settings-mic'), [['', 'Failed to load devices']]);
  assert.deepEqual(await options(t, 'settings-speaker'), [['', 'Failed to load devices']]);
  assert.match(t.tagged('[settings]')[0].text, /^\[settings\] listAudioDevices error: .*Linphone not initialized/);
  // Opened again, the lists start over.
  await t.page.evaluate(() => document.dispatchEvent(new CustomEvent('vn:load-settings')));
  assert.deepEqual(await options(t, 'settings-mic'), [['', 'Loading…']]);
  await t.shell.settle('cmd_list_audio_devices', { resolve: [{ id: 'x', name: 'X', kind: 'both' }] });
  await t.page.waitForFunction(() => document.querySelector('#settings-mic option').value === 'x');
  // A language change re-labels what the lists say.
  await t.page.evaluate(() => document.dispatchEvent(new CustomEvent('vn:load-settings')));
  await t.page.evaluate(() => vnSetLang('es'));
  assert.deepEqual(await options(t, 'settings-mic'), [['', 'Cargando…']]);
  await t.close();
});

test('language buttons mark the current language, switch it, and follow a change made elsewhere', async () => {
  const t = await openSettings({ storage: { vn_lang: 'es' } });
  const active = () => t.page.$$eval('#settings-langpick .lang-btn.active', (bs) => bs.map((b) => b.dataset.lang));
  assert.deepEqual(await active(), ['es']);
  assert.equal(await $text(t, 'settings-update'), 'Buscar actualizaciones');
  await t.page.click('#settings-langpick .lang-btn[data-lang="ar"]');
  assert.deepEqual(await active(), ['ar']);
  assert.deepEqual(await t.page.evaluate(() => [vnGetLang(), document.documentElement.dir, localStorage.getItem('vn_lang')]), ['ar', 'rtl', 'ar']);
  assert.equal(await $text(t, 'settings-signout'), 'تسجيل الخروج');
  assert.deepEqual(await t.page.$$eval('#settings-langpick .lang-btn', (bs) => bs.map((b) => b.textContent)), ['EN', 'ES', 'AR']);
  // A language picked on the sign-in screen.
  await t.page.evaluate(() => { VNApp.show('login'); document.querySelector('.login-langpick .lang-btn[data-lang="en"]').click(); });
  assert.deepEqual(await active(), ['en']);
  await t.close();
});

test('update check: an update turns the button into the installer, which a rejection leaves ready to retry', async () => {
  const t = await openSettings({
    handlers: {
      cmd_check_update: { pending: true },
      cmd_install_update: [{ reject: 'Installer signature does not verify' }, { pending: true }],
    },
  });
  await t.page.click('#settings-update');
  await t.shell.waitForCall('cmd_check_update');
  assert.equal(await button(t, 'settings-update'), 'disabled|vn-btn vn-btn-muted|Checking…');
  await t.page.click('#settings-update', { force: true });
  assert.equal((await t.shell.calls('cmd_check_update')).length, 1, 'no second check while one runs');
  await t.shell.settle('cmd_check_update', {
    resolve: { available: true, current: '1.2.6', latest: '1.3.0', url: 'https://updates.example/x.exe', notes: '' },
  });
  await t.page.waitForFunction(() => !document.getElementById('settings-update').disabled);
  assert.equal(await $text(t, 'settings-update-status'), 'Update available: v1.3.0');
  assert.equal(await button(t, 'settings-update'), 'enabled|vn-btn vn-btn-primary|Download & install');

  await t.page.click('#settings-update');
  await t.shell.waitForCall('cmd_install_update');
  await t.page.waitForFunction(() => !document.getElementById('settings-update').disabled);
  assert.equal(await $text(t, 'settings-update-status'), 'Installer signature does not verify');
  assert.equal(await button(t, 'settings-update'), 'enabled|vn-btn vn-btn-primary|Download & install');
  assert.match(t.tagged('[settings]')[0].text, /^\[settings\] installUpdate error: .*Installer signature does not verify/);

  await t.page.click('#settings-update');
  await t.shell.waitForCall('cmd_install_update', 2);
  assert.equal(await button(t, 'settings-update'), 'disabled|vn-btn vn-btn-primary|Downloading…');
  assert.equal((await t.shell.calls('cmd_check_update')).length, 1, 'the install role does not check again');
  // A language change while installing keeps the caption that the button shows now.
  await t.page.evaluate(() => vnSetLang('es'));
  assert.equal(await $text(t, 'settings-update'), 'Descargando…');
  await t.close();
});

test('update check answers: up to date with and without a version, a failure, an empty rejection', async () => {
  const cases = [
    [{ cmd_check_update: { resolve: { available: false, current: '1.2.6', latest: '1.2.6', url: '', notes: '' } } },
      'You are on the latest version (v1.2.6)', null],
    [{ cmd_check_update: { resolve: { available: false, current: '', latest: '', url: '', notes: '' } } },
      'You are on the latest version', null],
    [{ cmd_check_update: { reject: 'error sending request for url (https://updates.example/update.json)' } },
      'Check failed', /^\[settings\] checkUpdate error: .*error sending request/],
  ];
  for (const [handlers, status, logged] of cases) {
    const t = await openSettings({ handlers });
    for (const round of [1, 2]) {
      await t.page.click('#settings-update');
      await t.shell.waitForCall('cmd_check_update', round);
      await t.page.waitForFunction(() => document.getElementById('settings-update-status').textContent !== '');
      assert.equal(await $text(t, 'settings-update-status'), status, `${status} (${round})`);
      assert.equal(await button(t, 'settings-update'), 'enabled|vn-btn vn-btn-muted|Check for updates', status);
    }
    const lines = t.tagged('[settings]').map((m) => m.text);
    if (logged) assert.match(lines[0], logged);
    else assert.deepEqual(lines, []);
    await t.close();
  }

  // An installation that rejects without a text shows "Check failed".
  const t = await openSettings({
    handlers: {
      cmd_check_update: { resolve: { available: true, current: '1.2.6', latest: '1.3.0', url: '', notes: '' } },
      cmd_install_update: { reject: '' },
    },
  });
  await t.page.click('#settings-update');
  await t.page.waitForFunction(() => document.getElementById('settings-update').textContent === 'Download & install');
  await t.page.click('#settings-update');
  await t.shell.waitForCall('cmd_install_update');
  await t.page.waitForFunction(() => !document.getElementById('settings-update').disabled);
  assert.equal(await $text(t, 'settings-update-status'), 'Check failed');
  await t.close();
});

test('sign-out clears the account, then unregisters whatever the first step gave, and shows the sign-in screen', async () => {
  const cases = [
    [{}, []],
    [{ cmd_clear_credentials: { reject: 'Secret Service unavailable' } }, [/^\[settings\] clearCredentials error: .*Secret Service unavailable/]],
    [{ cmd_unregister: { reject: 'Linphone not initialized' } }, [/^\[settings\] unregister error: .*Linphone not initialized/]],
    [{ cmd_clear_credentials: { reject: 'a' }, cmd_unregister: { reject: 'b' } },
      [/^\[settings\] clearCredentials error: .*a/, /^\[settings\] unregister error: .*b/]],
  ];
  for (const [answers, logged] of cases) {
    const label = JSON.stringify(answers);
    const t = await openSettings({
      handlers: { cmd_clear_credentials: { pending: true }, cmd_unregister: { pending: true } },
    });
    await t.page.click('#settings-signout');
    await t.shell.waitForCall('cmd_clear_credentials');
    assert.equal(await button(t, 'settings-signout'), 'disabled|vn-btn vn-btn-red|Signing out…', label);
    assert.equal((await t.shell.calls('cmd_unregister')).length, 0, `${label}: one step after the other`);
    await t.shell.settle('cmd_clear_credentials', answers.cmd_clear_credentials ?? { resolve: null });
    await t.shell.waitForCall('cmd_unregister');
    assert.equal(await t.visibleScreen(), 'settings', `${label}: still busy`);
    await t.shell.settle('cmd_unregister', answers.cmd_unregister ?? { resolve: null });
    await t.page.waitForFunction(() => !document.getElementById('screen-login').classList.contains('hidden'));
    assert.deepEqual(await t.shownScreens(), ['login'], label);
    assert.equal(await button(t, 'settings-signout'), 'enabled|vn-btn vn-btn-red|Sign Out', label);
    const lines = t.tagged('[settings]').map((m) => m.text);
    assert.equal(lines.length, logged.length, label);
    logged.forEach((re, i) => assert.match(lines[i], re, label));
    assert.deepEqual((await t.shell.calls()).filter((c) => ['cmd_clear_credentials', 'cmd_unregister'].includes(c.name))
      .map((c) => [c.name, c.args]), [['cmd_clear_credentials', undefined], ['cmd_unregister', undefined]], label);
    await t.close();
  }
});

test('after signing in again the sign-out button works once more', async () => {
  const t = await openSettings({ handlers: { cmd_clear_credentials: { reject: 'Secret Service unavailable' } } });
  await t.page.click('#settings-signout');
  await t.page.waitForFunction(() => !document.getElementById('screen-login').classList.contains('hidden'));
  assert.equal(await t.page.evaluate(() => VNApp.registrationState), 'none', 'left to the registration events');
  await t.shell.emit({ type: 'RegistrationState', state: 'ok', message: '' });
  assert.equal(await t.visibleScreen(), 'dialpad');
  await t.page.click('#nav-settings');
  await t.page.click('#settings-signout');
  await t.shell.waitForCall('cmd_unregister', 2);
  await t.page.waitForFunction(() => !document.getElementById('screen-login').classList.contains('hidden'));
  assert.equal((await t.shell.calls('cmd_clear_credentials')).length, 2);
  await t.close();
});

test('the back button shows the keypad', async () => {
  const t = await openSettings();
  assert.deepEqual(await t.shownScreens(), ['settings']);
  await t.page.click('#settings-back');
  assert.deepEqual(await t.shownScreens(), ['dialpad']);
  await t.close();
});

test('screenshots of the settings screen in English and Arabic', async () => {
  const devices = [
    { id: 'PulseAudio Unknown: VarnokNullSource', name: 'PulseAudio Unknown: VarnokNullSource', kind: 'input' },
    { id: 'PulseAudio Unknown: VarnokNullSink', name: 'PulseAudio Unknown: VarnokNullSink', kind: 'output' },
  ];
  for (const lang of ['en', 'ar']) {
    const t = await openSettings({
      storage: { vn_lang: lang, vn_ontop: '1' },
      handlers: {
        cmd_list_audio_devices: { resolve: devices },
        cmd_check_update: { resolve: { available: false, current: '1.2.6', latest: '1.2.6', url: '', notes: '' } },
      },
    });
    await t.page.click('#settings-update');
    await t.page.waitForFunction(() => document.getElementById('settings-update-status').textContent !== '');
    await t.page.evaluate(() => Promise.all([400, 500, 600].map((w) => document.fonts.load(`${w} 13px Saira`))));
    // The switches in RTL: the knob of the one that is on sits 22 px from the right edge.
    const knob = await t.page.evaluate(() => {
      const track = document.querySelector('#settings-ontop + .vn-toggle-track');
      const after = getComputedStyle(track, '::after');
      return [after.left, after.right];
    });
    assert.equal(lang === 'ar' ? knob[1] : knob[0], '22px', lang);
    await t.screenshot(`settings-${lang}`);
    await t.close();
  }
});
