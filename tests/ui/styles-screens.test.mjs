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

// The digits of a grid of keys as they stand on the screen, row by row and left to right.
const keyOrder = (t, selector) => t.page.$$eval(selector, (keys) => keys
  .map((k) => ({ digit: k.dataset.digit, r: k.getBoundingClientRect() }))
  .sort((a, b) => a.r.top - b.r.top || a.r.left - b.r.left)
  .map((k) => k.digit).join(''));

test('the keypad and the DTMF pad keep 1 2 3 from left to right in every language', async () => {
  for (const lang of ['en', 'es', 'ar']) {
    const t = await h.open({ storage: { vn_lang: lang }, handlers: { cmd_load_saved_credentials: account } });
    await t.page.waitForFunction(() => !document.getElementById('screen-dialpad').classList.contains('hidden'));
    assert.equal(await keyOrder(t, '.dial-key'), '123456789*0#', `keypad (${lang})`);
    await t.shell.emit({ type: 'CallState', state: 'connected', remote: 'sip:2002@pbx.example.org', remote_display: '' });
    await t.page.click('#call-dtmf-toggle');
    assert.equal(await keyOrder(t, '.dtmf-key'), '123456789*0#', `DTMF pad (${lang})`);
    // The rest of the screen still follows the language's direction.
    const first = await t.page.$$eval('.call-action-wrap', (ws) => ws.map((w) => w.getBoundingClientRect().left));
    assert.equal(first[0] > first[3], lang === 'ar', `action row (${lang})`);
    await t.close();
  }
});

// Long entries: the first character stays in view (a text is cut at its end), the text ends
// inside its row before the row's button, and no list is wider than its box.
const LONG_LATIN = 'Alexandra Montgomery-Whitfield '.repeat(17).slice(0, 500);
const LONG_ARABIC = 'سارة عبد الرحمن الهاشمي '.repeat(21).slice(0, 500);
const LONG_NUMBER = '1234567890'.repeat(50);
const LONG_DEVICE = `alsa_output.pci-0000_00_1f.3.${'analog-stereo-'.repeat(10)}end`;

function measureCut([selector, listSelector]) {
  const list = document.querySelector(listSelector);
  const frame = list.getBoundingClientRect();
  const texts = [...document.querySelectorAll(selector)].map((el) => {
    const cs = getComputedStyle(el);
    const box = el.getBoundingClientRect();
    const range = document.createRange();
    range.setStart(el.firstChild, 0);
    range.setEnd(el.firstChild, 1);
    const first = range.getBoundingClientRect();
    const del = el.closest('.contact-item')?.querySelector('.contact-del')?.getBoundingClientRect();
    return {
      text: el.textContent.slice(0, 12),
      ellipsis: cs.textOverflow === 'ellipsis' && cs.whiteSpace === 'nowrap' && cs.overflowX === 'hidden',
      cut: el.scrollWidth > el.clientWidth,
      inList: box.left >= frame.left && box.right <= frame.right,
      clearOfButton: !del || box.right <= del.left || box.left >= del.right,
      startShown: first.left >= box.left - 0.5 && first.right <= box.right + 0.5,
      // The web view of the application cuts an overflowing line by the element's direction,
      // not by its text's: each text carries its own.
      ownDirection: cs.direction === (/\p{Script=Arabic}/u.test(el.textContent) ? 'rtl' : 'ltr'),
    };
  });
  return { texts, sideways: list.scrollWidth - list.clientWidth };
}

test('500-character names and numbers in the lists end in an ellipsis within the list, in both directions', async () => {
  const book = JSON.stringify([
    { id: '1', name: LONG_LATIN, number: LONG_NUMBER },
    { id: '2', name: LONG_ARABIC, number: LONG_NUMBER },
  ]);
  const history = [{ id: 1, remote: `sip:${LONG_NUMBER}@pbx.example.org`, direction: 'in', duration: 5, timestamp: 1_700_000_000 }];
  const views = [
    ['contacts', '.contact-item', '.contact-name, .contact-number', '#contacts-list', 4],
    ['history', '.history-item', '.history-number', '#history-list', 1],
  ];
  for (const lang of ['en', 'ar']) {
    const t = await h.open({
      storage: { vn_lang: lang, vn_contacts: book },
      handlers: { cmd_load_saved_credentials: account, cmd_get_history: { resolve: history } },
    });
    await t.page.waitForFunction(() => !document.getElementById('screen-dialpad').classList.contains('hidden'));
    for (const [screen, row, texts, list, count] of views) {
      await openList(screen, row)(t);
      await t.page.evaluate(() => document.fonts.ready);
      const m = await t.page.evaluate(measureCut, [texts, list]);
      assert.equal(m.texts.length, count, `${screen} (${lang})`);
      for (const text of m.texts) {
        assert.deepEqual(text, { ...text, ellipsis: true, cut: true, inList: true, clearOfButton: true, startShown: true, ownDirection: true },
          `${screen} (${lang})`);
      }
      assert.equal(m.sideways, 0, `${screen} (${lang}) scrolls sideways`);
      if (screen === 'contacts') await t.screenshot(`long-contacts-${lang}`);
    }
    await t.close();
  }
});

test('long device names: the lists end them in an ellipsis, a Latin name keeps its start in Arabic', async () => {
  for (const lang of ['en', 'ar']) {
    const t = await h.open({
      storage: { vn_lang: lang },
      handlers: {
        cmd_load_saved_credentials: account,
        cmd_list_audio_devices: { resolve: [{ id: LONG_DEVICE, name: LONG_DEVICE, kind: 'both' }] },
      },
    });
    await t.page.waitForFunction(() => !document.getElementById('screen-dialpad').classList.contains('hidden'));
    await t.page.click('#nav-settings');
    await t.page.waitForFunction(() => document.getElementById('settings-mic').value !== '');
    const m = await t.page.evaluate(() => {
      const body = document.querySelector('.settings-body');
      return {
        lists: ['settings-mic', 'settings-speaker', 'settings-tone'].map((id) => {
          const select = document.getElementById(id);
          const cs = getComputedStyle(select);
          const r = select.getBoundingClientRect();
          return [cs.textOverflow, cs.whiteSpace, getComputedStyle(select.options[0]).direction,
            r.right <= body.getBoundingClientRect().right];
        }),
        sideways: body.scrollWidth - body.clientWidth,
      };
    });
    assert.deepEqual(m, { lists: Array(3).fill(['ellipsis', 'nowrap', 'ltr', true]), sideways: 0 }, lang);
    await t.screenshot(`long-devices-${lang}`);
    await t.close();
  }
});

// Every control that takes the focus, reached with Tab on each screen, and the ring it shows:
// the switches show theirs on the track.
async function focusRings(t) {
  const seen = new Map();
  for (let i = 0; i < 80; i++) {
    await t.page.keyboard.press('Tab');
    const ring = await t.page.evaluate(() => {
      const el = document.activeElement;
      if (!el || el === document.body) return null;
      if (!el.dataset.ringId) el.dataset.ringId = String(Math.random());
      const shown = el.closest('.vn-toggle')?.querySelector('.vn-toggle-track') ?? el;
      const cs = getComputedStyle(shown);
      return {
        id: el.dataset.ringId,
        name: el.id || `${el.tagName.toLowerCase()}.${el.className}`,
        ring: `${cs.outlineStyle} ${cs.outlineColor} ${parseFloat(cs.outlineWidth) >= 2}`,
      };
    });
    if (!ring) continue;
    if (seen.has(ring.id)) break;
    seen.set(ring.id, ring);
  }
  return [...seen.values()];
}

test('every control reached with Tab shows a focus ring in the accent colour, in both directions', async () => {
  const screens = [
    ['login', () => VNApp.show('login')],
    ['dialpad', () => VNApp.show('dialpad')],
    ['call', () => { VNApp.show('call'); document.getElementById('call-dtmf-toggle').click(); }],
    ['incoming', () => VNApp.show('incoming')],
    ['history', () => VNApp.show('history')],
    ['contacts', () => { VNApp.show('contacts'); document.getElementById('contacts-add').click(); }],
    ['settings', () => VNApp.show('settings')],
    ['mini', () => VNApp.enterMini()],
    ['dialogs', () => {
      VNApp.exitMini();
      VNApp.show('dialpad');
      VNApp.askNumber('call.forwardto', 'call.forwardph');
      VNApp.showUpdateBanner({ available: true, current: '1.2.6', latest: '1.3.0' });
    }],
  ];
  for (const lang of ['en', 'ar']) {
    const t = await h.open({ storage: { vn_lang: lang, vn_contacts: BOOK }, handlers: { cmd_load_saved_credentials: account } });
    await t.page.waitForFunction(() => !document.getElementById('screen-dialpad').classList.contains('hidden'));
    for (const [screen, show] of screens) {
      await t.page.evaluate(show);
      // The entry form and the dialog move the focus into their field a moment after they open.
      if (screen === 'contacts') await t.page.waitForFunction(() => document.activeElement?.id === 'contact-name');
      if (screen === 'dialogs') await t.page.waitForFunction(() => document.activeElement?.id === 'vn-ov-input');
      await t.page.evaluate(() => document.activeElement?.blur());
      // The controls a user can reach on the screen: enabled, drawn, not taken out of the order.
      const reachable = await t.page.evaluate(() => [...document.querySelectorAll('button, input, select, a[href]')]
        .filter((el) => !el.disabled && el.tabIndex >= 0 && (el.closest('.vn-toggle') ?? el).getClientRects().length > 0
          && getComputedStyle(el).visibility !== 'hidden').map((el) => el.id || el.tagName));
      const rings = await focusRings(t);
      assert.equal(rings.length, reachable.length, `${screen} (${lang}): controls reached ${rings.map((r) => r.name)} of ${reachable}`);
      for (const { name, ring } of rings) assert.equal(ring, 'solid rgb(99, 102, 241) true', `${screen} (${lang}): ${name}`);
      if (screen === 'dialpad') await t.screenshot(`focus-dialpad-${lang}`);
    }
    await t.close();
  }
});
