// Mute on the active-call screen closes the microphone through the native command and shows
// "muted" only once the command has answered; a call that ends muted opens it again.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './harness/index.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const MUTED = ['\u{1F508}', 'Unmute', true];
const OPEN = ['\u{1F507}', 'Mute', false];

async function openCall(handlers = {}) {
  const t = await h.open({ handlers });
  await t.shell.waitForListener();
  await t.shell.emit({ type: 'CallState', state: 'connected', remote: '2001', remote_display: 'Front Desk' });
  return t;
}

const look = (t) => t.page.evaluate(() => {
  const b = document.getElementById('call-mute');
  return [b.textContent, b.title, b.classList.contains('active')];
});
const muteArgs = async (t) => (await t.shell.calls('cmd_set_mute')).map((c) => c.args);

test('mute and unmute send the command and the button follows its answers', async () => {
  const t = await openCall({ cmd_set_mute: { pending: true } });
  await t.page.click('#call-mute');
  await t.shell.waitForCall('cmd_set_mute');
  assert.deepEqual(await muteArgs(t), [{ on: true }]);
  assert.deepEqual(await look(t), OPEN, 'not shown muted before the command answered');
  await t.page.click('#call-mute');
  assert.equal((await muteArgs(t)).length, 1, 'no second command while one is under way');

  await t.shell.settle('cmd_set_mute', { resolve: null });
  await t.page.waitForFunction(() => document.getElementById('call-mute').classList.contains('active'));
  assert.deepEqual(await look(t), MUTED);
  assert.equal(await t.page.textContent('#call-mute + .call-action-label'), 'Mute', 'the caption stays');

  await t.page.click('#call-mute');
  await t.shell.waitForCall('cmd_set_mute', 2);
  assert.deepEqual(await muteArgs(t), [{ on: true }, { on: false }]);
  assert.deepEqual(await look(t), MUTED);
  await t.shell.settle('cmd_set_mute', { resolve: null });
  await t.page.waitForFunction(() => !document.getElementById('call-mute').classList.contains('active'));
  assert.deepEqual(await look(t), OPEN);
  await t.close();
});

test('a rejected mute leaves the button as it was and warns', async () => {
  const t = await openCall({ cmd_set_mute: { reject: 'Linphone not initialized' } });
  await t.page.click('#call-mute');
  const warning = await t.waitForConsole('[call] mute error:');
  assert.equal(warning.type, 'warning');
  assert.ok(warning.text.includes('Linphone not initialized'));
  assert.deepEqual(await look(t), OPEN);

  await t.shell.set('cmd_set_mute', { resolve: null });
  await t.page.click('#call-mute');
  await t.page.waitForFunction(() => document.getElementById('call-mute').classList.contains('active'));
  await t.shell.set('cmd_set_mute', { reject: 'Microphone unavailable' });
  await t.page.click('#call-mute');
  await t.waitForConsole(/^\[call\] mute error:.*Microphone unavailable/);
  assert.deepEqual((await muteArgs(t)).at(-1), { on: false });
  assert.deepEqual(await look(t), MUTED, 'a failed unmute keeps it muted');
  await t.close();
});

test('a call that ends muted opens the microphone for the next call', async () => {
  const t = await openCall();
  await t.page.click('#call-mute');
  await t.page.waitForFunction(() => document.getElementById('call-mute').classList.contains('active'));
  await t.shell.emit({ type: 'CallState', state: 'released', remote: '2001' });
  await t.shell.waitForCall('cmd_set_mute', 2);
  assert.deepEqual(await muteArgs(t), [{ on: true }, { on: false }]);
  assert.deepEqual(await look(t), OPEN);

  await t.shell.emit({ type: 'CallState', state: 'connected', remote: '2002', remote_display: '' });
  await t.shell.emit({ type: 'CallState', state: 'released', remote: '2002' });
  assert.equal((await muteArgs(t)).length, 2, 'a call that was not muted sends nothing at its end');
  await t.close();
});

test('a mute answer that arrives after its call ended is not applied to the next call', async () => {
  const t = await openCall({ cmd_set_mute: [{ pending: true }, { resolve: null }] });
  await t.page.click('#call-mute');
  await t.shell.waitForCall('cmd_set_mute');
  await t.shell.emit({ type: 'CallState', state: 'released', remote: '2001' });
  await t.shell.waitForCall('cmd_set_mute', 2);
  assert.deepEqual(await muteArgs(t), [{ on: true }, { on: false }], 'the microphone is opened after the mute');
  await t.shell.settle('cmd_set_mute', { resolve: null });
  await t.shell.emit({ type: 'CallState', state: 'connected', remote: '2002', remote_display: '' });
  assert.deepEqual(await look(t), OPEN);
  await t.page.click('#call-mute');
  await t.shell.waitForCall('cmd_set_mute', 3);
  assert.equal((await muteArgs(t))[2].on, true, 'the button works again for the next call');
  await t.close();
});
