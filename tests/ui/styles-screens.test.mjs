// The real screens drawn with the style sheets: each fills its frame, its text is set in Saira, and
// a screenshot of it is kept under the shots folder to be looked at.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './harness/index.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const account = { resolve: { domain: 'pbx.example.org', extension: '1001', password: 'p' } };

// Waits until the screen's fonts are in and its one-time animations are over, then measures it:
// its box, the families its texts ask for first, and whether every weight they use has loaded.
async function settled(t, screen) {
  await t.page.evaluate(() => document.fonts.ready);
  await t.page.waitForFunction((s) => document.getElementById(`screen-${s}`).getAnimations({ subtree: true })
    .every((a) => a.effect.getTiming().iterations === Infinity || a.playState === 'finished'), screen);
  return t.page.evaluate((s) => {
    const el = document.getElementById(`screen-${s}`);
    const r = el.getBoundingClientRect();
    const texts = [...el.querySelectorAll('*')].filter((e) => e.childElementCount === 0 && e.textContent.trim());
    const styles = texts.map((e) => getComputedStyle(e));
    const weights = [...new Set(styles.map((cs) => cs.fontWeight))];
    return {
      box: [r.left, r.top, r.width, r.height],
      families: [...new Set(styles.map((cs) => cs.fontFamily.split(',')[0].replace(/['"]/g, '')))],
      saira: weights.length > 0 && weights.every((w) => document.fonts.check(`${w} 14px Saira`)),
    };
  }, screen);
}

// Opens a list screen as the keypad's navigation does, with a few rows in it.
const openList = (name, row) => async (t) => {
  await t.page.evaluate((n) => {
    VNApp.show(n);
    document.dispatchEvent(new CustomEvent(`vn:load-${n}`));
  }, name);
  await t.page.waitForSelector(row);
};
const HISTORY = [
  { id: 2, remote: '2000', direction: 'out', duration: 65, timestamp: Math.floor(Date.now() / 1000) - 120 },
  { id: 1, remote: '1002', direction: 'in', duration: 0, timestamp: Math.floor(Date.now() / 1000) - 7200 },
];
const BOOK = JSON.stringify([{ id: '1', name: 'Ann Lee', number: '+44 20 7946 0000' }, { id: '2', name: 'Bob', number: '1002' }]);

const cases = [
  ['login', 'en', async () => {}],
  ['login', 'ar', async () => {}],
  ['dialpad', 'en', async (t) => {
    await t.shell.emit({ type: 'RegistrationState', state: 'ok', message: '' });
    await t.page.keyboard.type('5551234');
  }],
  ['dialpad', 'ar', async (t) => {
    await t.shell.emit({ type: 'RegistrationState', state: 'ok', message: '' });
  }],
  ['incoming', 'en', async (t) => {
    await t.shell.emit({ type: 'CallState', state: 'incoming', remote: 'sip:3003@pbx.example.org', remote_display: '' });
  }],
  ['call', 'en', async (t) => {
    await t.shell.emit({ type: 'CallState', state: 'connected', remote: 'sip:2002@pbx.example.org', remote_display: 'Front Desk' });
  }],
  ...['en', 'ar'].map((lang) => ['history', lang, openList('history', '.history-item')]),
  ...['en', 'ar'].map((lang) => ['contacts', lang, openList('contacts', '.contact-item')]),
];

for (const [screen, lang, setUp] of cases) {
  test(`${screen} (${lang}) fills its frame in Saira`, async () => {
    const t = await h.open({
      storage: { vn_lang: lang, vn_contacts: BOOK },
      handlers: screen === 'login' ? {} : { cmd_load_saved_credentials: account, cmd_get_history: { resolve: HISTORY } },
    });
    await t.shell.waitForListener();
    if (screen !== 'login') await t.page.waitForFunction(() => !document.getElementById('screen-dialpad').classList.contains('hidden'));
    await setUp(t);
    assert.equal(await t.visibleScreen(), screen);
    const m = await settled(t, screen);
    assert.deepEqual(m.box, [0, 0, 380, 680]);
    assert.ok(m.saira);
    assert.deepEqual(m.families.filter((f) => f !== 'Saira'), []);
    await t.screenshot(`screen-${screen}-${lang}`);
    assert.deepEqual(t.pageErrors, []);
    await t.close();
  });
}
