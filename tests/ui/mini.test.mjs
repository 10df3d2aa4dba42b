import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './harness/index.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const WINDOW_COMMANDS = ['cmd_set_mini', 'cmd_set_always_on_top'];

// Opens the page after boot, recording each vn:mini with the screen visible when it fired.
async function openPage(handlers = {}) {
  const t = await h.open({ handlers });
  await t.shell.waitForCall('cmd_load_saved_credentials');
  await t.page.evaluate(() => {
    window.miniEvents = [];
    document.addEventListener('vn:mini', (e) => window.miniEvents.push({
      on: e.detail.on,
      screen: [...document.querySelectorAll('#app > .screen')].find((el) => !el.classList.contains('hidden'))?.id,
    }));
  });
  return t;
}

const windowCalls = async (t) => (await t.shell.calls()).filter((c) => WINDOW_COMMANDS.includes(c.name))
  .map((c) => [c.name, c.args.on]);
const state = (t) => t.page.evaluate(() => ({
  mini: document.documentElement.classList.contains('mini'),
  prev: VNApp._prevScreen,
  events: window.miniEvents,
}));

test('enterMini remembers the screen, sends both window commands, shows the bar, fires vn:mini', async () => {
  const t = await openPage();
  await t.page.evaluate(() => { VNApp.show('call'); VNApp.enterMini(); });
  assert.deepEqual(await windowCalls(t), [['cmd_set_mini', true], ['cmd_set_always_on_top', true]]);
  assert.deepEqual(await state(t), { mini: true, prev: 'call', events: [{ on: true, screen: 'screen-mini' }] });
  assert.deepEqual(await t.shownScreens(), ['mini']);
  await t.page.evaluate(() => VNApp.exitMini());
  assert.deepEqual((await windowCalls(t)).slice(2), [['cmd_set_mini', false], ['cmd_set_always_on_top', false]]);
  assert.deepEqual(await state(t), {
    mini: false, prev: 'call', events: [{ on: true, screen: 'screen-mini' }, { on: false, screen: 'screen-call' }],
  });
  await t.close();
});

test('the window commands are not awaited and their failures are ignored', async () => {
  for (const answer of [{ pending: true }, { reject: 'window unavailable' }]) {
    const t = await openPage({ cmd_set_mini: answer, cmd_set_always_on_top: answer });
    const sync = await t.page.evaluate(() => {
      VNApp.show('dialpad');
      VNApp.enterMini();
      const entered = [document.documentElement.classList.contains('mini'), window.miniEvents.length];
      VNApp.exitMini();
      return [...entered, document.documentElement.classList.contains('mini'), window.miniEvents.length];
    });
    assert.deepEqual(sync, [true, 1, false, 2], JSON.stringify(answer));
    assert.deepEqual(await t.shownScreens(), ['dialpad']);
    await t.page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
    assert.deepEqual(t.pageErrors, []);
    assert.deepEqual(t.console.filter((m) => m.type === 'error'), []);
    await t.close();
  }
});

test('exitMini restores on-top only when the user choice is exactly true', async () => {
  const t = await openPage();
  for (const [choice, on] of [[true, true], [false, false], ['true', false], [1, false], [undefined, false]]) {
    const before = (await windowCalls(t)).length;
    await t.page.evaluate((c) => { window._vnAlwaysOnTop = c; VNApp.show('dialpad'); VNApp.enterMini(); VNApp.exitMini(); }, choice);
    assert.deepEqual((await windowCalls(t)).slice(before + 2), [['cmd_set_mini', false], ['cmd_set_always_on_top', on]], String(choice));
  }
  await t.close();
});

test('the screen to return to: the one visible at enterMini, else the keypad', async () => {
  const t = await openPage();
  const cases = [
    ['settings', 'settings'],
    ['login', 'login'],
    [null, 'dialpad'],
    ['mini', 'dialpad'],
  ];
  for (const [from, back] of cases) {
    await t.page.evaluate((f) => {
      document.querySelectorAll('#app > .screen').forEach((el) => el.classList.add('hidden'));
      if (f) VNApp.show(f);
      VNApp.enterMini();
      VNApp.exitMini();
    }, from);
    assert.deepEqual(await t.shownScreens(), [back], String(from));
  }
  await t.page.evaluate(() => { VNApp.enterMini(); VNApp._prevScreen = ''; VNApp.exitMini(); });
  assert.deepEqual(await t.shownScreens(), ['dialpad']);
  await t.close();
});

const callEvent = (state) => ({ type: 'CallState', state, remote: 'sip:5@pbx.example', remote_display: 'Eve' });
const regEvent = (state) => ({ type: 'RegistrationState', state });

// Compact mode from a screen, events, then: still compact?, screen shown now, screen after exitMini.
const COMPACT_CASES = [
  ['dialpad', [callEvent('outgoing_init')], true, 'mini', 'call'],
  ['dialpad', [callEvent('outgoing_ringing'), callEvent('connected')], true, 'mini', 'call'],
  ['call', [callEvent('released')], true, 'mini', 'dialpad'],
  ['call', [callEvent('error')], true, 'mini', 'dialpad'],
  ['dialpad', [callEvent('incoming')], false, 'incoming', 'incoming'],
  ['dialpad', [regEvent('failed')], true, 'mini', 'login'],
  ['dialpad', [regEvent('failed'), regEvent('ok')], true, 'mini', 'dialpad'],
  ['call', [regEvent('ok')], true, 'mini', 'call'],
  ['dialpad', [callEvent('paused')], true, 'mini', 'dialpad'],
];

test('events in compact mode keep the bar, except an incoming call, which the bar cannot answer', async () => {
  for (const [from, events, compact, shown, back] of COMPACT_CASES) {
    const t = await openPage();
    await t.page.evaluate((f) => { window._vnAlwaysOnTop = true; VNApp.show(f); VNApp.enterMini(); }, from);
    for (const e of events) await t.shell.emit(e);
    const label = `${from}: ${events.map((e) => e.state).join(', ')}`;
    assert.equal((await state(t)).mini, compact, label);
    assert.deepEqual(await t.shownScreens(), [shown], label);
    if (!compact) {
      assert.deepEqual((await windowCalls(t)).slice(2), [['cmd_set_mini', false], ['cmd_set_always_on_top', true]], label);
    } else {
      await t.page.evaluate(() => VNApp.exitMini());
    }
    assert.deepEqual(await t.shownScreens(), [back], label);
    await t.close();
  }
});
