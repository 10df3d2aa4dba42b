// What a call leaves behind in the page: after many calls through the real event hub (tones,
// screens, key tones, hold), the audio graph the context still holds, the listeners and the
// elements are what they were after the first few.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './harness/index.mjs';
import { installAudioDouble } from './harness/audio-double.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

// Counts the listeners that stay registered: every add minus every remove, on any target.
function countListeners() {
  const key = (target, type, fn, options) => [target, type, fn, typeof options === 'boolean' ? options : !!options?.capture];
  const same = (a, b) => a.every((v, i) => v === b[i]);
  const proto = EventTarget.prototype;
  const add = proto.addEventListener;
  const remove = proto.removeEventListener;
  const entries = [];
  proto.addEventListener = function (type, fn, options) {
    const k = key(this, type, fn, options);
    if (fn && !entries.some((e) => same(e, k))) entries.push(k);
    return add.call(this, type, fn, options);
  };
  proto.removeEventListener = function (type, fn, options) {
    const k = key(this, type, fn, options);
    const i = entries.findIndex((e) => same(e, k));
    if (i >= 0) entries.splice(i, 1);
    return remove.call(this, type, fn, options);
  };
  window.__listeners = { count: () => entries.length };
}

const OUT = 'sip:2000@pbx.example';
const IN = 'sip:1002@pbx.example';

// One call as the engine reports it, with the user's clicks; every tenth is held and resumed,
// every fifth is incoming.
async function oneCall(t, i) {
  const emit = (state, remote) => t.shell.emit({ type: 'CallState', state, remote, remote_display: '' });
  const incoming = i % 5 === 4;
  const remote = incoming ? IN : OUT;
  if (incoming) {
    await emit('incoming', remote);
    await t.clock.runFor(700);
    await t.page.click('#incoming-accept');
  } else {
    await emit('outgoing_init', remote);
    await emit('outgoing_progress', remote);
    await emit('outgoing_ringing', remote);
    await t.clock.runFor(700);
  }
  await emit('connected', remote);
  await emit('running', remote);
  await t.page.click('#call-dtmf-toggle');
  await t.page.click('#dtmf-panel .dtmf-key[data-digit="5"]');
  await t.clock.runFor(50);
  if (i % 10 === 9) {
    await t.page.click('#call-hold');
    await emit('paused', remote);
    await t.page.click('#call-hold');
    await emit('running', remote);
  }
  await t.clock.runFor(1000);
  await emit('ended', remote);
  await emit('released', remote);
  await t.clock.runFor(300);
}

async function leftovers(t) {
  await t.clock.runFor(10_000);
  return t.page.evaluate(() => ({
    audio: window.__audio.live(),
    listeners: window.__listeners.count(),
    elements: document.getElementsByTagName('*').length,
    callScreens: document.querySelectorAll('#screen-call *, #screen-incoming *, #screen-mini *').length,
  }));
}

test('many calls leave no audio graph, listener or element behind', async () => {
  const t = await h.open({
    clock: true,
    handlers: { cmd_load_saved_credentials: { resolve: { domain: 'pbx.example', extension: '1001', password: 'pw' } } },
    init: [{ fn: countListeners }, { fn: installAudioDouble, arg: { state: 'running' } }],
  });
  await t.shell.waitForCall('cmd_register');
  let i = 0;
  for (; i < 10; i++) await oneCall(t, i);
  const early = await leftovers(t);
  for (; i < 40; i++) await oneCall(t, i);
  const late = await leftovers(t);

  assert.equal((await t.shell.calls('cmd_log_call')).length, 40, 'every call was made and written');
  const { made, ...sounding } = late.audio;
  assert.deepEqual(sounding, { contexts: 1, oscs: 0, gains: 0 }, 'no tone of a finished call still sounds or reaches the output');
  assert.ok(made > 0, 'the calls made tones');
  assert.deepEqual(late, early, 'thirty more calls leave nothing more behind, and make no new oscillator');
  await t.close();
});
