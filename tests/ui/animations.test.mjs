// The page's endless animations (state dots, sign-in mark, caller ring) in the real page: each
// keeps the style sheet's keyframes and timing but never runs or moves on its own; the page's
// step timer draws it twice a second from those keyframes while the page is visible, and not at
// all while it is hidden.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './harness/index.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const registration = (t, state) => t.shell.emit({ type: 'RegistrationState', state, message: '' });

async function openPage() {
  const t = await h.open({ clock: true });
  await t.shell.waitForCall('cmd_load_saved_credentials');
  await t.clock.runFor(100);
  return t;
}

// The element's endless animation (of its pseudo-element when given) and what it shows now.
const probe = (t, selector, pseudo = null) => t.page.evaluate(([s, ps]) => {
  const el = document.querySelector(s);
  const found = document.getAnimations().filter((a) => a.effect.target === el
    && (a.effect.pseudoElement ?? null) === ps && a.effect.getTiming().iterations === Infinity);
  const cs = getComputedStyle(el, ps);
  const timing = found[0]?.effect.getTiming();
  const m = /^matrix\(([^,]+), ([^,]+)/.exec(cs.transform);
  return {
    count: found.length,
    name: found[0]?.animationName,
    duration: timing?.duration,
    direction: timing?.direction,
    state: found[0]?.playState,
    currentTime: found[0]?.currentTime,
    opacity: Number(cs.opacity),
    angle: m ? Math.atan2(Number(m[2]), Number(m[1])) * 180 / Math.PI : 0,
    runningOnTheirOwn: document.getAnimations().filter((a) => a.playState === 'running'
      && a.effect.getTiming().iterations === Infinity).length,
  };
}, [selector, pseudo]);

const STEP_MS = 500;
// The turn between two steps, in degrees, folded into (-180, 180].
const turn = (from, to) => ((to - from + 540) % 360) - 180;

// [what, set-up in the page, selector, pseudo, name, duration ms, direction, registration, what
//  four steps in a row show]
const CASES = [
  ['keypad dot, registered', "VNApp.show('dialpad')", '#dp-status .status-dot', null, 'vn-pulse', 2000, 'normal', 'ok',
    { opacities: [0.35, 0.675, 0.675, 1] }],
  ['keypad dot, in progress', "VNApp.show('dialpad')", '#dp-status .status-dot', null, 'vn-pulse', 1000, 'normal',
    'progress', { opacities: [0.35, 0.35, 1, 1] }],
  ['compact bar dot, registered', 'VNApp.enterMini()', '#mini-dot', null, 'vn-pulse', 2000, 'normal', 'ok',
    { opacities: [0.35, 0.675, 0.675, 1] }],
  ['compact bar dot, in progress', 'VNApp.enterMini()', '#mini-dot', null, 'vn-pulse', 1000, 'normal', 'progress',
    { opacities: [0.35, 0.35, 1, 1] }],
  ['sign-in mark, outer circle', "VNApp.show('login')", '.login-mark .r1', null, 'vn-spin', 6000, 'normal', null,
    { turn: 30 }],
  ['sign-in mark, inner circle', "VNApp.show('login')", '.login-mark .r2', null, 'vn-spin', 9000, 'reverse', null,
    { turn: -20 }],
  ['sign-in mark, core', "VNApp.show('login')", '.login-mark .core', null, 'vn-pulse', 2400, 'normal', null,
    { between: [0.35, 1] }],
  ['caller ring', "VNApp.show('call')", '#call-avatar', '::after', 'vn-spin', 7000, 'normal', null,
    { turn: 360 * STEP_MS / 7000 }],
];

test('every endless animation keeps its keyframes and timing, never runs or moves, and is drawn in steps', async () => {
  for (const [what, setup, selector, pseudo, name, duration, direction, reg, shows] of CASES) {
    const t = await openPage();
    await t.page.evaluate(setup);
    if (reg) await registration(t, reg);
    const start = await probe(t, selector, pseudo);
    assert.deepEqual(
      { count: start.count, name: start.name, duration: start.duration, direction: start.direction,
        state: start.state, runningOnTheirOwn: start.runningOnTheirOwn },
      { count: 1, name, duration, direction, state: 'paused', runningOnTheirOwn: 0 }, what);
    const steps = [];
    for (let i = 0; i < 4; i++) {
      await t.clock.runFor(STEP_MS);
      steps.push(await probe(t, selector, pseudo));
    }
    for (const s of steps) {
      assert.equal(s.state, 'paused', what);
      assert.equal(s.currentTime, start.currentTime, `${what}: the animation itself is never moved`);
    }
    if (shows.opacities) {
      assert.deepEqual(steps.map((s) => s.opacity).sort(), shows.opacities, `${what}: the pulse's phases`);
    }
    if (shows.turn !== undefined) {
      for (let i = 1; i < steps.length; i++) {
        const step = turn(steps[i - 1].angle, steps[i].angle);
        assert.ok(Math.abs(step - shows.turn) < 0.01, `${what}: turned ${step} degrees in one step`);
      }
    }
    if (shows.between) {
      const values = steps.map((s) => s.opacity);
      assert.ok(values.every((v) => v >= shows.between[0] && v <= shows.between[1]), `${what}: ${values}`);
      assert.ok(new Set(values).size > 1, `${what}: moved by the step timer`);
    }
    await t.close();
  }
});

test('while the page is hidden nothing is drawn, and the steps go on once visible', async () => {
  const t = await openPage();
  await t.page.evaluate(() => VNApp.show('dialpad'));
  await registration(t, 'ok');
  await t.clock.runFor(300);
  const visibility = (state) => t.page.evaluate((s) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => s });
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => s === 'hidden' });
    document.dispatchEvent(new Event('visibilitychange'));
  }, state);
  const dot = () => probe(t, '#dp-status .status-dot');
  const seen = async (ms) => {
    const values = [];
    for (let i = 0; i < ms / STEP_MS; i++) {
      await t.clock.runFor(STEP_MS);
      values.push((await dot()).opacity);
    }
    return values;
  };

  await visibility('hidden');
  const hidden = (await dot()).opacity;
  assert.deepEqual(await seen(2000), [hidden, hidden, hidden, hidden], 'hidden: the dot stands still');
  // A dot that starts pulsing while hidden is not drawn either, nor does it run on its own.
  await registration(t, 'progress');
  const busy = await seen(3000);
  assert.equal(new Set(busy).size, 1, `hidden: the busy dot stands still (${busy})`);
  assert.equal((await dot()).state, 'paused');

  await visibility('visible');
  const shown = await seen(1000);
  assert.deepEqual([...shown].sort(), [0.35, 1], 'visible again: the 1 s pulse shows both its ends');
  await t.close();
});

test('an animation gone with its screen is let go of its timeline; the one shown again is drawn', async () => {
  const t = await openPage();
  await t.page.evaluate(() => VNApp.show('call'));
  await t.clock.runFor(STEP_MS);
  await t.page.evaluate(() => {
    window.__ring = document.getAnimations().find((a) => a.effect.target === document.getElementById('call-avatar'));
  });
  await t.page.evaluate(() => VNApp.show('dialpad'));
  await t.clock.runFor(STEP_MS);
  assert.deepEqual(await t.page.evaluate(() => [window.__ring.playState, window.__ring.timeline === null]),
    ['idle', true], 'the hidden screen\'s ring');
  await t.page.evaluate(() => VNApp.show('call'));
  const angles = [];
  for (let i = 0; i < 3; i++) {
    await t.clock.runFor(STEP_MS);
    const ring = await probe(t, '#call-avatar', '::after');
    assert.deepEqual([ring.count, ring.state], [1, 'paused']);
    angles.push(ring.angle);
  }
  for (let i = 1; i < angles.length; i++) {
    assert.ok(Math.abs(turn(angles[i - 1], angles[i]) - 360 * STEP_MS / 7000) < 0.01, `shown again: ${angles}`);
  }
  const live = await t.page.evaluate(() => document.getAnimations().filter((a) => a.timeline !== null).length);
  assert.equal(live, await t.page.evaluate(() => document.getAnimations().length), 'what is shown keeps its timeline');
  await t.close();
});
