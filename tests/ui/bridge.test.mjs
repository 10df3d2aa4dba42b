import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, scriptHashes } from './harness/index.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

// wrapper, its parameters, the command, the arguments the command must receive (undefined: none).
const WRAPPERS = [
  ['register', ['pbx.example', '1001', 'pw'], 'cmd_register', { domain: 'pbx.example', extension: '1001', password: 'pw' }],
  ['unregister', [], 'cmd_unregister', undefined],
  ['call', ['sip:1@x'], 'cmd_call', { address: 'sip:1@x' }],
  ['accept', [], 'cmd_accept', undefined],
  ['hangup', [], 'cmd_hangup', undefined],
  ['hold', [], 'cmd_hold', undefined],
  ['resume', [], 'cmd_resume', undefined],
  ['sendDtmf', ['#'], 'cmd_send_dtmf', { digit: '#' }],
  ['transfer', ['sip:2@x'], 'cmd_transfer', { target: 'sip:2@x' }],
  ['redirect', ['sip:3@x'], 'cmd_redirect', { target: 'sip:3@x' }],
  ['listAudioDevices', [], 'cmd_list_audio_devices', undefined],
  ['setInputDevice', ['mic-1'], 'cmd_set_input_device', { id: 'mic-1' }],
  ['setOutputDevice', ['spk-1'], 'cmd_set_output_device', { id: 'spk-1' }],
  ['handleToken', ['tok'], 'cmd_handle_token', { token: 'tok' }],
  ['loadCredentials', [], 'cmd_load_saved_credentials', undefined],
  ['saveCredentials', ['d', 'e', 'p'], 'cmd_save_credentials', { domain: 'd', ext: 'e', pass: 'p' }],
  ['clearCredentials', [], 'cmd_clear_credentials', undefined],
  ['getHistory', [], 'cmd_get_history', undefined],
  ['logCall', ['sip:4@x', 12, 'out'], 'cmd_log_call', { remote: 'sip:4@x', duration: 12, direction: 'out' }],
  ['checkUpdate', [], 'cmd_check_update', undefined],
  ['installUpdate', [], 'cmd_install_update', undefined],
  ['setAlwaysOnTop', [true], 'cmd_set_always_on_top', { on: true }],
  ['setMini', [false], 'cmd_set_mini', { on: false }],
  ['syncWindowsContacts', [], 'cmd_sync_windows_contacts', undefined],
  ['setMute', [true], 'cmd_set_mute', { on: true }],
];

test('every wrapper sends its command with the arguments under their keys', async () => {
  const t = await h.open();
  const names = await t.page.evaluate(() => Object.keys(VN).filter((k) => k !== 'invoke' && k !== 'listen'));
  assert.deepEqual(names.sort(), WRAPPERS.map((w) => w[0]).sort());
  for (const [wrapper, params, cmd, args] of WRAPPERS) {
    const before = (await t.shell.calls(cmd)).length;
    await t.page.evaluate(([w, p]) => VN[w](...p), [wrapper, params]);
    const calls = await t.shell.calls(cmd);
    assert.equal(calls.length, before + 1, wrapper);
    assert.deepEqual(calls.at(-1).args, args, wrapper);
  }
  await t.close();
});

test('wrappers hand back the shell promise: its result, its error text, values unconverted', async () => {
  const t = await h.open({
    handlers: {
      cmd_get_history: { resolve: [{ remote: 'a', duration: 3 }] },
      cmd_call: { reject: 'Command cmd_call not found' },
    },
  });
  const out = await t.page.evaluate(async () => {
    const history = await VN.getHistory();
    const err = await VN.call('x').catch((e) => [typeof e, e]);
    const nothing = await VN.hold();
    await VN.setMini('yes');
    return { history, err, nothing };
  });
  assert.deepEqual(out, { history: [{ remote: 'a', duration: 3 }], err: ['string', 'Command cmd_call not found'], nothing: null });
  assert.deepEqual((await t.shell.calls('cmd_set_mini')).at(-1).args, { on: 'yes' });
  await t.close();
});

test('VN.listen subscribes through the shell and receives the event record', async () => {
  const t = await h.open();
  await t.page.evaluate(() => {
    window.seen = [];
    VN.listen('linphone:event', (e) => window.seen.push(e));
  });
  await t.shell.emit({ type: 'CallState', state: 'idle' });
  const seen = await t.page.evaluate(() => window.seen);
  assert.equal(seen.length, 1);
  assert.equal(seen[0].event, 'linphone:event');
  assert.equal(typeof seen[0].id, 'number');
  assert.deepEqual(seen[0].payload, { type: 'CallState', state: 'idle' });
  await t.close();
});

test('the page runs under the application CSP: its module scripts run, inline script does not', async () => {
  const t = await h.open();
  const res = await t.page.request.get(t.url);
  const csp = res.headers()['content-security-policy'];
  const hashes = await scriptHashes();
  assert.equal(hashes.length, 11);
  assert.equal(csp, `default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-inline' ${hashes.join(' ')}`);
  const ran = await t.page.evaluate(() => {
    const s = document.createElement('script');
    s.textContent = 'window.inlineRan = true;';
    document.body.append(s);
    return [typeof window.VN, window.inlineRan === true];
  });
  assert.deepEqual(ran, ['object', false]);
  assert.deepEqual(t.pageErrors, []);
  await t.close();
});
