// The page's endless animations (state dots, sign-in mark, caller ring) in the real page: each
// keeps the style sheet's keyframes and timing but never runs on its own; the page's step timer
// moves it twice a second while the page is visible, and not at all while it is hidden.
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

// The element's endless animation (of its pseudo-element when given) and what it animates now.
const probe = (t, selector, pseudo = null) => t.page.evaluate(([s, ps]) => {
  const el = document.querySelector(s);
  const found = document.getAnimations().filter((a) => a.effect.target === el
    && (a.effect.pseudoElement ?? null) === ps && a.effect.getTiming().iterations === Infinity);
  const cs = getComputedStyle(el, ps);
  const timing = found[0]?.effect.getTiming();
  return {
    count: found.length,
    name: found[0]?.animationName,
    duration: timing?.duration,
    direction: timing?.direction,
    state: found[0]?.playState,
    value: `${cs.opacity} ${cs.transform}`,
    runningOnTheirOwn: document.getAnimations().filter((a) => a.playState === 'running'
      && a.effect.getTiming().iterations === Infinity).length,
  };
}, [selector, pseudo]);

const CASES = [
  // [what, set-up in the page, selector, pseudo, name, duration ms, direction]
  ['keypad dot, registered', "VNApp.show('dialpad')", '#dp-status .status-dot', null, 'vn-pulse', 2000, 'normal', 'ok'],
  ['keypad dot, in progress', "VNApp.show('dialpad')", '#dp-status .status-dot', null, 'vn-pulse', 1000, 'normal', 'progress'],
  ['compact bar dot, registered', 'VNApp.enterMini()', '#mini-dot', null, 'vn-pulse', 2000, 'normal', 'ok'],
  ['compact bar dot, in progress', 'VNApp.enterMini()', '#mini-dot', null, 'vn-pulse', 1000, 'normal', 'progress'],
  ['sign-in mark, outer circle', "VNApp.show('login')", '.login-mark .r1', null, 'vn-spin', 6000, 'normal', null],
  ['sign-in mark, inner circle', "VNApp.show('login')", '.login-mark .r2', null, 'vn-spin', 9000, 'reverse', null],
  ['sign-in mark, core', "VNApp.show('login')", '.login-mark .core', null, 'vn-pulse', 2400, 'normal', null],
  ['caller ring', "VNApp.show('call')", '#call-avatar', '::after', 'vn-spin', 7000, 'normal', null],
];

test('every endless animation keeps its keyframes and timing, never runs on its own, and moves in steps', async () => {
  for (const [what, setup, selector, pseudo, name, duration, direction, reg] of CASES) {
    const t = await openPage();
    await t.page.evaluate(setup);
    if (reg) await registration(t, reg);
    // Paused from the start, before the timer has seen it.
    const start = await probe(t, selector, pseudo);
    assert.deepEqual({ ...start, value: undefined },
      { count: 1, name, duration, direction, state: 'paused', value: undefined, runningOnTheirOwn: 0 }, what);
    await t.clock.runFor(500);
    const first = await probe(t, selector, pseudo);
    assert.equal(first.state, 'paused', what);
    // One step of the timer later it shows another phase.
    await t.clock.runFor(500);
    const later = await probe(t, selector, pseudo);
    assert.equal(later.state, 'paused', what);
    assert.notEqual(later.value, first.value, `${what}: moved by the step timer`);
    await t.close();
  }
});

test('while the page is hidden nothing is stepped, and it moves again once visible', async () => {
  const t = await openPage();
  await t.page.evaluate(() => VNApp.show('dialpad'));
  await registration(t, 'ok');
  await t.clock.runFor(300);
  const visibility = (state) => t.page.evaluate((s) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => s });
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => s === 'hidden' });
    document.dispatchEvent(new Event('visibilitychange'));
  }, state);
  const dot = () => t.page.evaluate(() => document.querySelector('#dp-status .status-dot').getAnimations()
    .map((a) => [a.playState, a.currentTime]));

  await visibility('hidden');
  const hidden = await dot();
  await t.clock.runFor(500);
  assert.deepEqual(await dot(), hidden, 'hidden: the dot stands still');
  // A dot that starts pulsing while hidden does not run on its own either.
  await registration(t, 'progress');
  await t.clock.runFor(3000);
  const busy = await dot();
  assert.equal(busy.length, 1);
  assert.equal(busy[0][0], 'paused');
  await t.clock.runFor(3000);
  assert.deepEqual(await dot(), busy, 'hidden: the busy dot stands still');

  await visibility('visible');
  await t.clock.runFor(300);
  const shown = await dot();
  assert.equal(shown[0][0], 'paused');
  assert.notEqual(shown[0][1], busy[0][1], 'visible again: the dot moves');
  await t.close();
});
