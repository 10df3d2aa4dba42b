// The history screen in the real page on the page clock: the loading, empty and error lines, the
// direction, time and duration columns as tables, escaping, reloads after a call, the back button.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './harness/index.mjs';

// 09:00 UTC, so that the dates two days back are the same in any nearby time zone.
const NOW = Date.UTC(2026, 0, 5, 9, 0, 0);
const ago = (ms) => Math.floor((NOW - ms) / 1000);
const MIN = 60000;
const HOUR = 60 * MIN;

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

async function openHistory({ handlers, storage } = {}) {
  const t = await h.open({ handlers, storage, clock: { time: NOW } });
  await t.shell.waitForListener();
  return t;
}

// Opens the screen as the keypad's navigation does.
const load = (t) => t.page.evaluate(() => {
  VNApp.show('history');
  document.dispatchEvent(new CustomEvent('vn:load-history'));
});

const rows = (t) => t.page.$$eval('#history-list > *', (items) => items.map((el) => (el.classList.contains('history-item') ? {
  icon: el.querySelector('.history-icon').textContent,
  tip: el.querySelector('.history-icon').title,
  number: el.querySelector('.history-number').textContent,
  meta: el.querySelector('.history-meta').textContent,
  duration: el.querySelector('.history-duration').textContent,
} : `${el.className}|${el.textContent}`)));

const record = (over) => ({ id: 1, remote: 'sip:2000@pbx.example.org', direction: 'out', duration: 5, timestamp: ago(5 * MIN), ...over });
const IN = '\u{1F4F2}';
const OUT = '\u{1F4E4}';

test('the list shows the loading line until the first load, then the empty or the error line', async () => {
  const t = await openHistory({ handlers: { cmd_get_history: [{ pending: true }, { resolve: null }, { reject: 'DB not init' }] } });
  assert.deepEqual(await rows(t), ['history-empty|Loading…']);
  assert.deepEqual(await t.shell.calls('cmd_get_history'), [], 'nothing is loaded at start');

  await load(t);
  await t.shell.waitForCall('cmd_get_history');
  assert.deepEqual(await rows(t), ['history-empty|Loading…']);
  await t.shell.settle('cmd_get_history', { resolve: [] });
  await t.page.waitForFunction(() => document.querySelector('#history-list').textContent === 'No call history yet.');

  await load(t);
  await t.page.waitForFunction(() => document.querySelector('#history-list').textContent === 'No call history yet.');
  assert.equal((await t.shell.calls('cmd_get_history')).length, 2, 'a result that is not an array');

  await load(t);
  await t.page.waitForFunction(() => document.querySelector('#history-list').textContent === 'Could not load history.');
  assert.deepEqual(t.tagged('[history]').map((m) => [m.type, m.text]), [['warning', '[history] getHistory failed: DB not init']]);
  await t.close();
});

test('each record is one row: direction icon and tooltip, remote, time ago and duration', async () => {
  const records = [
    record({ direction: 'in', timestamp: ago(-30000), duration: 0 }),
    record({ direction: 'incoming', timestamp: ago(90 * MIN), duration: 59 }),
    record({ direction: 'IN', timestamp: ago(47 * HOUR), duration: 60 }),
    record({ direction: 'out', timestamp: ago(49 * HOUR), duration: 3725 }),
    record({ direction: 'sideways', timestamp: 0, duration: undefined }),
    record({ remote: '', timestamp: ago(59 * MIN), duration: 0.5 }),
    record({ remote: '<b>"A" & B</b>', timestamp: ago(MIN), duration: 1 }),
  ];
  const t = await openHistory({ handlers: { cmd_get_history: { resolve: records } } });
  await load(t);
  await t.page.waitForSelector('.history-item');
  const row = (icon, tip, number, meta, duration) => ({ icon, tip, number, meta, duration });
  const remote = 'sip:2000@pbx.example.org';
  assert.deepEqual(await rows(t), [
    row(IN, 'Incoming', remote, 'Just now', '—'),
    row(IN, 'Incoming', remote, '1h ago', '59s'),
    row(OUT, 'Outgoing', remote, 'Yesterday', '1m 0s'),
    row(OUT, 'Outgoing', remote, 'Jan 3', '62m 5s'),
    row(OUT, 'Outgoing', remote, '', '—'),
    row(OUT, 'Outgoing', '—', '59m ago', '—'),
    row(OUT, 'Outgoing', '<b>"A" & B</b>', '1m ago', '1s'),
  ]);
  assert.equal(await t.page.$$eval('#history-list b', (b) => b.length), 0, 'a remote is shown as text, never as markup');
  // Rows do not react to clicks.
  await t.page.click('.history-item');
  assert.deepEqual(await t.shell.calls('cmd_call'), []);
  assert.equal(await t.visibleScreen(), 'history');
  await t.close();
});

test('in Arabic the screen reads right to left; the date still follows the web view locale', async () => {
  const records = [record({ timestamp: ago(5 * MIN) }), record({ timestamp: ago(3 * HOUR) }), record({ timestamp: ago(72 * HOUR) })];
  const t = await openHistory({ storage: { vn_lang: 'ar' }, handlers: { cmd_get_history: { resolve: records } } });
  await load(t);
  await t.page.waitForSelector('.history-item');
  assert.deepEqual((await rows(t)).map((r) => [r.tip, r.meta]), [
    ['صادرة', 'قبل 5 د'], ['صادرة', 'قبل 3 س'], ['صادرة', 'Jan 2'],
  ]);
  assert.equal(await t.page.textContent('#screen-history .screen-title'), 'سجل المكالمات');
  const layout = await t.page.evaluate(() => {
    const item = document.querySelector('.history-item').getBoundingClientRect();
    const icon = document.querySelector('.history-icon').getBoundingClientRect();
    const back = document.getElementById('history-back').getBoundingClientRect();
    return { dir: document.documentElement.dir, iconAtRight: icon.right > item.right - 40, backAtRight: back.left > 300 };
  });
  assert.deepEqual(layout, { dir: 'rtl', iconAtRight: true, backAtRight: true });
  await t.close();
});

test('a call ending while the screen is shown reloads it; elsewhere it does not', async () => {
  const t = await openHistory({ handlers: { cmd_get_history: { resolve: [] } } });
  const released = () => t.page.evaluate(() => document.dispatchEvent(new CustomEvent('vn:call', { detail: { state: 'released', remote: '' } })));
  await released();
  await t.page.evaluate(() => VNApp.show('dialpad'));
  await released();
  assert.equal((await t.shell.calls('cmd_get_history')).length, 0, 'hidden: no load');

  await t.page.evaluate(() => VNApp.show('history'));
  await t.page.evaluate(() => document.dispatchEvent(new CustomEvent('vn:call', { detail: { state: 'connected', remote: 'x' } })));
  await released();
  await t.shell.waitForCall('cmd_get_history');
  assert.equal((await t.shell.calls('cmd_get_history')).length, 1, 'only "released" reloads');
  await t.close();
});

test('of two overlapping loads the later one is drawn, even when the earlier answers last', async () => {
  const t = await openHistory({ handlers: { cmd_get_history: [{ pending: true }, { resolve: [record({ remote: 'new' })] }] } });
  await load(t);
  await load(t);
  await t.page.waitForSelector('.history-item');
  await t.shell.settle('cmd_get_history', { resolve: [record({ remote: 'old' })] });
  await t.page.evaluate(() => Promise.resolve());
  assert.deepEqual((await rows(t)).map((r) => r.number), ['new']);
  await t.close();
});

test('the back button shows the keypad', async () => {
  const t = await openHistory({ handlers: { cmd_get_history: { resolve: [] } } });
  await load(t);
  assert.equal(await t.page.getAttribute('#history-back', 'title'), 'Back');
  await t.page.click('#history-back');
  assert.equal(await t.visibleScreen(), 'dialpad');
  await t.close();
});
