import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './harness/index.mjs';
import { installAudioDouble } from './harness/audio-double.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

async function openTones({ audio = {}, storage } = {}) {
  const t = await h.open({ clock: true, storage, init: [{ fn: installAudioDouble, arg: audio }] });
  t.audio = () => t.page.evaluate(() => window.__audio.snapshot());
  t.now = () => t.page.evaluate(() => window.__audio.now());
  t.run = (js, arg) => t.page.evaluate(js, arg);
  return t;
}

// What was heard, relative to `t0` (ms): [hz, start, end] of each sound, the end being when its
// voice left the output (null: still on it).
function sounds(snapshot, t0) {
  return snapshot.sounds.map((o) => [o.hz, +(o.startAt - t0).toFixed(1), o.endAt === null ? null : +(o.endAt - t0).toFixed(1)]);
}

// deepEqual where each number may be up to 1 ms late: a step is started by a page timer, and a
// zero-delay timer armed from another timer runs a millisecond later.
function assertTimes(actual, expected, message) {
  const snap = (a, e) => (Array.isArray(e) && Array.isArray(a) ? a.map((x, i) => snap(x, e[i]))
    : typeof a === 'number' && typeof e === 'number' && a >= e && a - e <= 1 ? e : a);
  assert.deepEqual(snap(actual, expected), expected, message);
}

// What a ringtone step must look like: its sine tones on the output from its start, each gain
// shaped: a 12 ms rise to 0.15, held, a 50 ms fall to 0 at its end.
function assertStep(snapshot, indexes, startMs, d) {
  const steps = indexes.map((i) => snapshot.sounds[i]);
  const s = steps[0].startAt;
  assertTimes(s, startMs);
  assert.ok(steps.every((o) => o.type === 'sine' && o.startAt === s));
  const r = (x) => Math.round(x * 10) / 10;
  for (const o of steps) {
    assert.deepEqual(o.shape, [
      ['set', 0, s], ['ramp', 0.15, r(s + 12)], ['set', 0.15, r(s + Math.max(12, d - 50))], ['ramp', 0, r(s + d)],
    ]);
  }
}

test('classic: 440 Hz with 480 Hz for 2 s, then 4 s of rest, cycle after cycle, on the same voices', async () => {
  const t = await openTones({ audio: { state: 'suspended' } });
  const t0 = await t.now();
  await t.run(() => VNApp.startRingtone());
  await t.clock.runFor(0);
  let a = await t.audio();
  assert.equal(a.resumes, 1, 'a suspended context is asked to resume');
  assert.deepEqual(sounds(a, t0), [[440, 0, null], [480, 0, null]]);
  assertStep(a, [0, 1], t0, 2000);
  await t.clock.runFor(2060);
  assert.deepEqual(sounds(await t.audio(), t0), [[440, 0, 2060], [480, 0, 2060]], 'the step leaves the output 60 ms after its end');
  await t.clock.runFor(6000 - 2060 - 1);
  assert.equal((await t.audio()).sounds.length, 2);
  await t.clock.runFor(2);
  a = await t.audio();
  assertTimes(sounds(a, t0).slice(2), [[440, 6000, null], [480, 6000, null]]);
  assertStep(a, [2, 3], t0 + 6000, 2000);
  await t.clock.runFor(6000);
  a = await t.audio();
  assertTimes(sounds(a, t0).slice(2, 4), [[440, 6000, 8060], [480, 6000, 8060]]);
  assert.equal(a.sounds.length, 6);
  assert.equal(a.contexts, 1);
  assert.equal(await t.run(() => __audio.live().made), 2, 'every cycle sounds on the two voices made first');
  await t.close();
});

test('pulse: four 150 ms beeps 110 ms apart, then 1.5 s of rest', async () => {
  const t = await openTones();
  await t.run(() => { window._vnRingtone = 'pulse'; });
  const t0 = await t.now();
  await t.run(() => VNApp.startRingtone());
  await t.clock.runFor(2429);
  assert.equal((await t.audio()).sounds.length, 4);
  await t.clock.runFor(3);
  const a = await t.audio();
  assertTimes(sounds(a, t0).map(([hz, s]) => [hz, s]), [[880, 0], [880, 260], [880, 520], [880, 780], [880, 2430]]);
  [0, 260, 520, 780].forEach((at, i) => assertStep(a, [i], t0 + at, 150));
  await t.close();
});

test('stopRingtone silences a sounding step at once and prevents every later step', async () => {
  for (const stopAt of [1000, 3000]) {
    const t = await openTones();
    const t0 = await t.now();
    await t.run(() => VNApp.startRingtone());
    await t.clock.runFor(stopAt);
    await t.run(() => VNApp.stopRingtone());
    await t.clock.runFor(30000);
    const a = await t.audio();
    const expectedEnd = stopAt < 2000 ? stopAt : 2060;
    assert.deepEqual(sounds(a, t0), [[440, 0, expectedEnd], [480, 0, expectedEnd]], `stop at ${stopAt}`);
    await t.run(() => VNApp.stopRingtone());
    await t.close();
  }
});

test('a second start while ringing gives one ringtone; a stop when silent changes nothing', async () => {
  const t = await openTones();
  await t.run(() => { VNApp.stopRingtone(); VNApp.startRingtone(); });
  await t.clock.runFor(1000);
  await t.run(() => VNApp.startRingtone());
  await t.clock.runFor(5500);
  const a = await t.audio();
  assert.deepEqual(a.sounds.map((o) => o.hz), [440, 480, 440, 480]);
  await t.close();
});

// stored tune, _vnRingtone, frequency of the first step.
const TUNE_CASES = [
  [undefined, undefined, 440],
  ['nope', undefined, 440],
  ['trill', undefined, 660],
  ['soft', '', 587.33],
  ['trill', 'chime', 523.25],
  [undefined, 'bogus', 440],
];

test('the chosen tune: _vnRingtone, else the stored one, else classic', async () => {
  for (const [stored, chosen, hz] of TUNE_CASES) {
    const t = await openTones({ storage: stored === undefined ? undefined : { vn_ringtone: stored } });
    await t.run((c) => { if (c !== undefined) window._vnRingtone = c; VNApp.startRingtone(); }, chosen);
    await t.clock.runFor(0);
    assert.equal((await t.audio()).sounds[0]?.hz, hz, `${stored} / ${chosen}`);
    await t.close();
  }
});

test('the tune is fixed when the ringtone starts', async () => {
  const t = await openTones();
  await t.run(() => { VNApp.startRingtone(); window._vnRingtone = 'pulse'; });
  await t.clock.runFor(6100);
  assert.deepEqual((await t.audio()).sounds.map((o) => o.hz), [440, 480, 440, 480]);
  await t.close();
});

test('with the switch off an incoming call is silent; a preview still sounds, once', async () => {
  const t = await openTones();
  await t.run(() => { window._vnRingtoneEnabled = false; });
  await t.shell.emit({ type: 'CallState', state: 'incoming', remote: 'sip:1@x' });
  await t.clock.runFor(10000);
  assert.equal((await t.audio()).sounds.length, 0);
  assert.equal(await t.visibleScreen(), 'incoming');
  const t0 = await t.now();
  await t.run(() => VNApp.previewRingtone('chime'));
  await t.clock.runFor(20000);
  const a = await t.audio();
  assertTimes(sounds(a, t0).map(([hz, s]) => [hz, s]), [[523.25, 0], [659.25, 194], [783.99, 388], [1046.5, 582]]);
  await t.run(() => { VNApp.previewRingtone('nope'); VNApp.previewRingtone(undefined); });
  await t.clock.runFor(5000);
  assert.equal((await t.audio()).sounds.length, 4);
  await t.close();
});

test('a preview during the ringtone stops the ringtone for good', async () => {
  const t = await openTones();
  const t0 = await t.now();
  await t.run(() => VNApp.startRingtone());
  await t.clock.runFor(500);
  await t.run(() => VNApp.previewRingtone('soft'));
  await t.clock.runFor(30000);
  const a = await t.audio();
  assertTimes(sounds(a, t0).map(([hz, s, e], i) => [hz, s, i < 2 ? e : 'x']),
    [[440, 0, 500], [480, 0, 500], [587.33, 500, 'x'], [440, 1050, 'x']]);
  await t.run(() => VNApp.startRingtone());
  await t.clock.runFor(0);
  assert.equal((await t.audio()).sounds.length, 6, 'the ringtone can start again afterwards');
  await t.close();
});

test('ringback: 425 Hz at 0.12 for 1.5 s, 3 s of silence; stops at once; restarts with a full beep', async () => {
  const t = await openTones({ audio: { state: 'suspended' } });
  const t0 = await t.now();
  await t.run(() => { VNApp.startRingback(); VNApp.startRingback(); });
  await t.clock.runFor(4500);
  let a = await t.audio();
  assert.deepEqual(sounds(a, t0), [[425, 0, 1500], [425, 4500, null]]);
  assert.ok(a.sounds.every((o) => o.type === 'sine'));
  assertTimes(a.sounds.map((o) => o.shape.map(([kind, v, at]) => [kind, v, +(at - t0).toFixed(1)])),
    [[['set', 0.12, 0]], [['set', 0.12, 4500]]]);
  assert.equal(a.resumes, 1);
  await t.clock.runFor(700);
  await t.run(() => VNApp.stopRingback());
  await t.clock.runFor(20000);
  assert.deepEqual(sounds(await t.audio(), t0), [[425, 0, 1500], [425, 4500, 5200]], 'a stop during a beep');
  const t1 = await t.now();
  await t.run(() => VNApp.startRingback());
  await t.clock.runFor(2000);
  await t.run(() => VNApp.stopRingback());
  await t.clock.runFor(20000);
  assert.deepEqual(sounds(await t.audio(), t1).slice(2), [[425, 0, 1500]], 'restart, then a stop during the silence');
  assert.equal(await t.run(() => __audio.live().made), 1, 'every beep sounds on one voice');
  await t.close();
});

const DTMF = {
  1: [697, 1209], 2: [697, 1336], 3: [697, 1477], 4: [770, 1209], 5: [770, 1336], 6: [770, 1477],
  7: [852, 1209], 8: [852, 1336], 9: [852, 1477], '*': [941, 1209], 0: [941, 1336], '#': [941, 1477],
};

test('key tones: the Q.23 pair of each key at 0.16 for 110 ms; keys without an entry are silent', async () => {
  const t = await openTones();
  for (const [key, pair] of Object.entries(DTMF)) {
    const before = (await t.audio()).sounds.length;
    const t0 = await t.now();
    await t.run((k) => VNApp.playDtmf(k), key);
    await t.clock.runFor(200);
    const a = await t.audio();
    assert.deepEqual(sounds(a, t0).slice(before), [[pair[0], 0, 110], [pair[1], 0, 110]], key);
    const shape = [['set', 0.16, t0], ['set', 0, Math.round((t0 + 110) * 10) / 10]];
    assert.deepEqual(a.sounds.slice(before).map((o) => [o.type, o.shape]), [['sine', shape], ['sine', shape]], key);
  }
  const count = (await t.audio()).sounds.length;
  await t.run(() => { for (const k of ['A', 'B', 'C', 'D', 'x', '', '11', undefined, 5]) VNApp.playDtmf(k); });
  await t.clock.runFor(200);
  assert.equal((await t.audio()).sounds.length, count);
  await t.close();
});

test('quick key presses overlap on voices of their own; the voices are reused afterwards', async () => {
  const t = await openTones();
  const t0 = await t.now();
  await t.run(() => VNApp.playDtmf('1'));
  await t.clock.runFor(40);
  await t.run(() => VNApp.playDtmf('1'));
  await t.clock.runFor(40);
  await t.run(() => VNApp.playDtmf('9'));
  await t.clock.runFor(500);
  for (let i = 0; i < 20; i++) {
    await t.run(() => VNApp.playDtmf('5'));
    await t.clock.runFor(150);
  }
  const a = await t.audio();
  assertTimes(sounds(a, t0).slice(0, 6),
    [[697, 0, 110], [1209, 0, 110], [697, 40, 150], [1209, 40, 150], [852, 80, 190], [1477, 80, 190]]);
  assert.equal(a.sounds.length, 46);
  assert.deepEqual(await t.run(() => __audio.live()), { contexts: 1, oscs: 0, gains: 0, made: 6 });
  await t.close();
});

test('tones never throw and never hold up the hub when audio fails; the prefixed context is used', async () => {
  const t = await openTones({ audio: { failing: true } });
  const thrown = await t.run(() => {
    const errors = [];
    for (const op of ['startRingtone', 'stopRingtone', 'startRingback', 'stopRingback']) {
      try { VNApp[op](); } catch (e) { errors.push(op); }
    }
    try { VNApp.previewRingtone('pulse'); VNApp.playDtmf('1'); } catch (e) { errors.push('other'); }
    return errors;
  });
  assert.deepEqual(thrown, []);
  await t.run(() => VNApp.stopRingtone());
  await t.shell.emit({ type: 'CallState', state: 'incoming', remote: 'sip:2@x' });
  await t.clock.runFor(10000);
  assert.equal(await t.visibleScreen(), 'incoming');
  await t.shell.emit({ type: 'CallState', state: 'released' });
  assert.equal(await t.visibleScreen(), 'dialpad');
  assert.deepEqual(t.pageErrors, []);
  await t.close();

  const p = await openTones({ audio: { prefixedOnly: true } });
  await p.run(() => VNApp.playDtmf('#'));
  const a = await p.audio();
  assert.deepEqual([a.contexts, a.sounds.map((o) => o.hz)], [1, [941, 1477]]);
  await p.close();
});

// Each tone, started on an idle page, and how long it sounds before the page falls silent.
const IDLE_CASES = [
  ['key tone', () => VNApp.playDtmf('5'), null, 110],
  ['ringback stopped during its beep', () => VNApp.startRingback(), () => VNApp.stopRingback(), 700],
  ['ringtone stopped after two cycles', () => VNApp.startRingtone(), () => VNApp.stopRingtone(), 9000],
  ['preview', () => VNApp.previewRingtone('pulse'), null, 990],
];

test('the audio context is suspended 3 s after the last tone ended, never while a tone or its rest lasts', async () => {
  for (const [name, start, stop, lastsMs] of IDLE_CASES) {
    const t = await openTones();
    await t.run(start);
    await t.clock.runFor(lastsMs);
    if (stop) await t.run(stop);
    await t.clock.runFor(2900);
    let a = await t.audio();
    assert.deepEqual([a.suspends, a.state], [0, 'running'], `${name}: still awake within the linger`);
    await t.clock.runFor(200);
    a = await t.audio();
    assert.deepEqual([a.suspends, a.state], [1, 'suspended'], `${name}: asleep after the linger`);
    assert.deepEqual(a.calls.at(-1).slice(2), [0], `${name}: nothing was on the output at the suspend`);
    await t.clock.runFor(60000);
    assert.equal((await t.audio()).suspends, 1, `${name}: suspended once`);
    await t.close();
  }
});

test('a tone during the linger keeps the context awake; the linger counts from the last one', async () => {
  const t = await openTones();
  for (let i = 0; i < 5; i++) {
    await t.run(() => VNApp.playDtmf('1'));
    await t.clock.runFor(2500);
  }
  assert.equal((await t.audio()).suspends, 0);
  await t.clock.runFor(700);
  assert.equal((await t.audio()).suspends, 1);
  await t.close();
});

// Each tone after the context was suspended, with a resume that answers 40 ms later: the tone starts
// when it does, whole, and nothing reaches the output before it.
test('after a suspend, every tone starts whole once the resume has answered', async () => {
  const t = await openTones({ audio: { resumeMs: 40 } });
  const sleep = async () => {
    await t.clock.runFor(4000);
    assert.equal((await t.audio()).state, 'suspended');
  };
  await t.run(() => VNApp.playDtmf('2'));
  await sleep();

  let t0 = await t.now();
  await t.run(() => VNApp.startRingtone());
  await t.clock.runFor(6100);
  let a = await t.audio();
  assertTimes(sounds(a, t0).slice(2), [[440, 40, 2100], [480, 40, 2100], [440, 6040, null], [480, 6040, null]]);
  assertStep(a, [2, 3], t0 + 40, 2000);
  await t.run(() => VNApp.stopRingtone());
  await sleep();

  await t.run(() => { window._vnRingtone = 'trill'; });
  t0 = await t.now();
  await t.run(() => VNApp.startRingtone());
  await t.clock.runFor(1000);
  a = await t.audio();
  assertTimes(sounds(a, t0).slice(6).map(([hz, s]) => [hz, s]),
    [[660, 40], [990, 190], [660, 340], [990, 490], [660, 640], [990, 790]], 'no step of a quick tune is lost');
  await t.run(() => VNApp.stopRingtone());
  await sleep();

  t0 = await t.now();
  await t.run(() => VNApp.startRingback());
  await t.clock.runFor(1600);
  await t.run(() => VNApp.stopRingback());
  assert.deepEqual(sounds(await t.audio(), t0).slice(12), [[425, 40, 1540]]);
  await sleep();

  t0 = await t.now();
  await t.run(() => { VNApp.playDtmf('1'); VNApp.playDtmf('9'); });
  await t.clock.runFor(200);
  a = await t.audio();
  assertTimes(sounds(a, t0).slice(13), [[697, 40, 150], [1209, 40, 150], [852, 40, 150], [1477, 40, 150]],
    'key presses during the resume sound whole once it answers');
  assert.deepEqual([a.resumes, a.suspends, a.deaf], [4, 4, 0]);
  await t.close();
});

test('a tone stopped while the resume is pending never sounds; one that never answers sounds after 250 ms', async () => {
  const t = await openTones({ audio: { state: 'suspended', resumeMs: 40 } });
  await t.run(() => { VNApp.startRingtone(); VNApp.stopRingtone(); VNApp.startRingback(); VNApp.stopRingback(); });
  await t.run(() => { VNApp.previewRingtone('chime'); VNApp.stopRingtone(); });
  await t.clock.runFor(20000);
  let a = await t.audio();
  assert.deepEqual([a.sounds.length, a.suspends], [0, 1], 'silent, and asleep again after the linger');
  await t.run(() => { VNApp.startRingback(); VNApp.stopRingback(); VNApp.startRingback(); });
  await t.clock.runFor(1000);
  assert.deepEqual((await t.audio()).sounds.map((o) => o.hz), [425], 'a ringback started again beeps once');
  await t.close();

  const h2 = await openTones({ audio: { state: 'suspended', resumeMs: null } });
  const t0 = await h2.now();
  await h2.run(() => VNApp.playDtmf('0'));
  await h2.clock.runFor(400);
  assertTimes(sounds(await h2.audio(), t0), [[941, 250, 360], [1336, 250, 360]]);
  await h2.close();
});

// A resume that answers only after the 250 ms wait: the tone is started on a clock that still
// stands, and its voices stay on the output until that clock has played the whole tone.
test('a tone started before a slow resume answers is played whole on the audio clock', async () => {
  const cases = [
    ['key tone', () => VNApp.playDtmf('5'), [770, 1336], 110],
    ['first ring step', () => VNApp.startRingtone(), [440, 480], 2000],
  ];
  for (const [name, start, pair, lastsMs] of cases) {
    const t = await openTones({ audio: { state: 'suspended', resumeMs: 400, clockStands: true } });
    await t.run(start);
    await t.clock.runFor(400 + lastsMs + 200);
    const heard = (await t.audio()).sounds.slice(0, 2);
    assert.deepEqual(heard.map((o) => o.hz), pair, name);
    for (const o of heard) {
      assert.ok(o.audioEnd !== null && o.audioEnd - o.audioStart >= lastsMs,
        `${name}: ${o.hz} Hz was on the output for ${o.audioEnd - o.audioStart} ms of the audio clock`);
    }
    await t.close();
  }
});

// A resume that answers only after the 250 ms wait: a tune's steps are spaced on the audio clock,
// from its first step, however late that clock starts to move; each step is on the output while
// that clock plays it.
test('a tune started before a slow resume answers keeps its spacing on the audio clock', async () => {
  const cases = [
    ['preview', () => VNApp.previewRingtone('pulse')],
    ['ringtone', () => { window._vnRingtone = 'pulse'; VNApp.startRingtone(); }],
  ];
  for (const [name, start] of cases) {
    const t = await openTones({ audio: { state: 'suspended', resumeMs: 400, clockStands: true } });
    await t.run(start);
    await t.clock.runFor(1600);
    const beeps = (await t.audio()).sounds;
    const onsets = beeps.map((o) => o.shape[0][2]);
    assertTimes(onsets.map((s) => +(s - onsets[0]).toFixed(1)), [0, 260, 520, 780], name);
    for (const [i, o] of beeps.entries()) {
      assert.ok(o.audioStart <= onsets[i] && o.audioEnd >= onsets[i] + 150,
        `${name}: beep ${i} at ${onsets[i]} ms was on the output from ${o.audioStart} to ${o.audioEnd} ms of the audio clock`);
    }
    await t.close();
  }
});

test('a ringtone started, stopped and started again while the resume is pending rings one cadence', async () => {
  const t = await openTones({ audio: { state: 'suspended', resumeMs: 40 } });
  const t0 = await t.now();
  await t.run(() => { VNApp.startRingtone(); VNApp.stopRingtone(); VNApp.startRingtone(); });
  await t.clock.runFor(6100);
  assertTimes(sounds(await t.audio(), t0), [[440, 40, 2100], [480, 40, 2100], [440, 6040, null], [480, 6040, null]]);
  assert.equal(await t.run(() => __audio.live().made), 2);
  await t.close();
});
