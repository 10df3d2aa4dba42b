import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './harness/index.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

// Opens the dialog; the result lands in window.asked when the dialog ends.
const ask = (t, ...keys) => t.page.evaluate((k) => {
  window.asked = 'pending';
  VNApp.askNumber(...k).then((v) => { window.asked = v; });
}, keys);
const asked = (t) => t.page.evaluate(() => window.asked);
const isOpen = (t) => t.page.evaluate(() => !document.getElementById('vn-overlay').classList.contains('hidden'));

test('the dialog is built once inside #app with its parts, labelled from the catalogue', async () => {
  const t = await h.open();
  await ask(t);
  await t.page.keyboard.press('Escape');
  await ask(t, 'contacts.add', 'dialpad.ph');
  const shape = await t.page.evaluate(() => {
    const o = document.querySelectorAll('#vn-overlay');
    const input = document.getElementById('vn-ov-input');
    const go = document.getElementById('vn-ov-go');
    return {
      overlays: o.length,
      parent: o[0].parentElement.id,
      overlayClass: o[0].className,
      card: o[0].firstElementChild.className,
      title: [document.getElementById('vn-ov-title').className, document.getElementById('vn-ov-title').textContent],
      input: [input.className, input.type, input.inputMode, input.autocomplete, input.spellcheck, input.placeholder],
      actions: [...document.querySelector('.vn-overlay-actions').children].map((b) => [b.id, b.className, b.textContent]),
      goWidth: go.style.width,
    };
  });
  assert.deepEqual(shape, {
    overlays: 1,
    parent: 'app',
    overlayClass: 'vn-overlay',
    card: 'vn-overlay-card',
    title: ['vn-overlay-title', 'Add contact'],
    input: ['vn-input', 'tel', 'numeric', 'off', false, 'Enter number'],
    actions: [['vn-ov-cancel', 'vn-btn vn-btn-muted', 'Cancel'], ['vn-ov-go', 'vn-btn vn-btn-primary', 'Forward']],
    goWidth: 'auto',
  });
  await t.screenshot('ask-number');
  await t.close();
});

test('without keys the dialog asks where to forward', async () => {
  const t = await h.open();
  await ask(t);
  const labels = await t.page.evaluate(() => [
    document.getElementById('vn-ov-title').textContent, document.getElementById('vn-ov-input').placeholder,
  ]);
  assert.deepEqual(labels, ['Forward to', 'Number or extension']);
  await t.close();
});

// typed text, how the dialog ends, result.
const ENDINGS = [
  ['  5551 234 ', 'Enter', '5551 234'],
  ['   ', 'Enter', null],
  ['', 'Enter', null],
  ['sip:7@pbx.example', 'go', 'sip:7@pbx.example'],
  ['   ', 'go', null],
  ['123', 'cancel', null],
  ['123', 'Escape', null],
  ['123', 'overlay', null],
];

test('the dialog ends with the trimmed text or null, hides, and starts empty the next time', async () => {
  const t = await h.open();
  for (const [typed, end, result] of ENDINGS) {
    await ask(t);
    assert.equal(await t.page.inputValue('#vn-ov-input'), '', 'a new dialog starts empty');
    await t.page.fill('#vn-ov-input', typed);
    if (end === 'go') await t.page.click('#vn-ov-go');
    else if (end === 'cancel') await t.page.click('#vn-ov-cancel');
    else if (end === 'overlay') await t.page.click('#vn-overlay', { position: { x: 3, y: 3 } });
    else await t.page.press('#vn-ov-input', end);
    await t.page.waitForFunction(() => window.asked !== 'pending');
    assert.equal(await asked(t), result, `${JSON.stringify(typed)} + ${end}`);
    assert.equal(await isOpen(t), false);
  }
  await t.close();
});

test('a click on the card itself does nothing', async () => {
  const t = await h.open();
  await ask(t);
  await t.page.fill('#vn-ov-input', '42');
  await t.page.click('#vn-ov-title');
  await t.page.click('.vn-overlay-card', { position: { x: 2, y: 2 } });
  assert.equal(await asked(t), 'pending');
  assert.equal(await isOpen(t), true);
  await t.page.press('#vn-ov-input', 'Enter');
  await t.page.waitForFunction(() => window.asked === '42');
  await t.close();
});

test('the field takes the focus 30 ms after the dialog opens', async () => {
  const t = await h.open({ clock: true });
  await ask(t);
  const focused = () => t.page.evaluate(() => document.activeElement?.id ?? null);
  await t.clock.runFor(29);
  assert.notEqual(await focused(), 'vn-ov-input');
  await t.clock.runFor(1);
  assert.equal(await focused(), 'vn-ov-input');
  await t.close();
});
