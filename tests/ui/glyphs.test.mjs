// Every glyph the screens draw comes from a font the page itself loads, never from a font that
// happens to be installed on the machine: the browser's own record of the fonts that drew each
// text (DevTools protocol, CSS.getPlatformFontsForNode) must name only web fonts. Arabic runs
// carry no letter spacing and no upper-casing, while the Latin-only texts keep their look.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './harness/index.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const SYMBOLS2 = 'NotoSansSymbols2-Regular';
const MATH = 'NotoSansMath-Regular';
const EMOJI = 'NotoColorEmoji';

// Each icon character of the screens (those still to come included) and the font that draws it.
const ICONS = [
  ['\u2316', SYMBOLS2, 'keypad navigation'],
  ['\u232B', SYMBOLS2, 'backspace'],
  ['\u260F', SYMBOLS2, 'call, hang-up, accept'],
  ['\u2715', SYMBOLS2, 'dismiss the update banner'],
  ['\u2716', SYMBOLS2, 'decline'],
  ['\u2190', MATH, 'back'],
  ['\u21AA', MATH, 'forward'],
  ['\u21BB', MATH, 'sync contacts'],
  ['\u2921', MATH, 'compact bar'],
  ['\u2922', MATH, 'expand'],
  ['\u{1F4FC}', EMOJI, 'voicemail'],
  ['\u{1F4CB}', EMOJI, 'history navigation'],
  ['\u{1F465}', EMOJI, 'contacts navigation'],
  ['\u2699\uFE0F', EMOJI, 'settings navigation'],
  ['\u{1F464}', EMOJI, 'caller'],
  ['\u{1F507}', EMOJI, 'mute'],
  ['\u{1F508}', EMOJI, 'muted'],
  ['\u23F8\uFE0F', EMOJI, 'hold'],
  ['\u{1F50A}', EMOJI, 'call keypad'],
  ['\u{1F4F2}', EMOJI, 'incoming call'],
  ['\u{1F4E4}', EMOJI, 'outgoing call'],
  ['\u{1F4E5}', EMOJI, 'import contacts'],
  ['\u{1F5D1}', EMOJI, 'delete contact'],
];

const account = { resolve: { domain: 'pbx.example.org', extension: '1001', password: 'p' } };
const HISTORY = [
  { id: 2, remote: 'sip:2002@pbx.example.org', direction: 'in', duration: 65, timestamp: 1_700_000_000 },
  { id: 1, remote: 'sip:2001@pbx.example.org', direction: 'out', duration: 0, timestamp: 1_700_000_000 },
];
const CONTACTS = JSON.stringify([
  { id: 'c1', name: 'سارة أحمد', number: '2001' },
  { id: 'c2', name: 'Front Desk', number: '2002' },
]);

// The fonts that drew the texts of each element matching `selector` inside the page, as
// {text, fonts: [{postScriptName, isCustomFont, glyphCount}]}, once every font in use has loaded.
async function drawnBy(t, selector) {
  await t.page.evaluate(async () => {
    document.body.getBoundingClientRect();
    await document.fonts.ready;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  });
  const texts = await t.page.evaluate((s) => {
    let n = 0;
    return [...document.querySelectorAll(s)].map((el) => {
      el.dataset.glyphProbe = String(n++);
      return el.textContent;
    });
  }, selector);
  const cdp = await t.context.newCDPSession(t.page);
  try {
    await cdp.send('DOM.enable');
    await cdp.send('CSS.enable');
    const { root } = await cdp.send('DOM.getDocument', { depth: -1 });
    const out = [];
    for (let i = 0; i < texts.length; i++) {
      const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector: `[data-glyph-probe="${i}"]` });
      // A text the page changes meanwhile (the call's running time, once a second) has no layout
      // until the next one, and the browser names no font for it until then: bring the layout up
      // to date and ask again. A text that no font draws stays without one.
      let { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
      for (let tries = 0; fonts.length === 0 && tries < 3; tries++) {
        await t.page.evaluate(() => document.body.getBoundingClientRect());
        ({ fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId }));
      }
      out.push({ text: texts[i], fonts });
    }
    return out;
  } finally {
    await cdp.detach();
  }
}

test('each icon character is drawn by the font shipped for it, in every weight', async () => {
  const t = await h.open();
  await t.page.evaluate((icons) => {
    const screen = document.createElement('div');
    screen.className = 'screen';
    screen.id = 'screen-glyphs';
    for (const weight of [300, 400, 600, 700]) {
      for (const [chars] of icons) {
        const span = document.createElement('span');
        span.className = 'glyph';
        span.style.fontWeight = String(weight);
        span.textContent = chars;
        screen.appendChild(span);
      }
    }
    for (const s of document.querySelectorAll('#app > .screen')) s.classList.add('hidden');
    document.getElementById('app').appendChild(screen);
  }, ICONS);
  const drawn = await drawnBy(t, '#screen-glyphs .glyph');
  assert.equal(drawn.length, ICONS.length * 4);
  drawn.forEach(({ text, fonts }, i) => {
    const [, font, role] = ICONS[i % ICONS.length];
    assert.deepEqual(fonts.map((f) => [f.postScriptName, f.isCustomFont]), [[font, true]],
      `${role} (U+${text.codePointAt(0).toString(16).toUpperCase()})`);
  });
  await t.close();
});

// Brings up each screen of the page the way a user reaches it.
const SCREENS = {
  login: async () => {},
  dialpad: async (t) => {
    await t.shell.emit({ type: 'RegistrationState', state: 'ok', message: '' });
    await t.page.keyboard.type('5551234');
  },
  call: async (t) => {
    await t.shell.emit({ type: 'CallState', state: 'connected', remote: 'sip:2002@pbx.example.org', remote_display: 'Front Desk' });
  },
  incoming: async (t) => {
    await t.shell.emit({ type: 'CallState', state: 'incoming', remote: 'sip:3003@pbx.example.org', remote_display: '' });
  },
  history: async (t) => { await t.page.click('#nav-history'); },
  contacts: async (t) => { await t.page.click('#nav-contacts'); },
  settings: async (t) => { await t.page.click('#nav-settings'); },
  mini: async (t) => { await t.page.evaluate(() => VNApp.enterMini()); },
  dialogs: async (t) => {
    await t.page.evaluate(() => {
      VNApp.askNumber('call.forwardto', 'call.forwardph');
      VNApp.showUpdateBanner({ available: true, current: '1.2.6', latest: '1.3.0' });
    });
  },
};

// Every visible element with text of its own, or with a placeholder, tagged for the probe; and
// the type of each Arabic run: the text (or placeholder) with its letter spacing and case rule.
function markTexts() {
  const visible = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
  const arabic = /\p{Script=Arabic}/u;
  const runs = [];
  for (const el of document.querySelectorAll('#app *')) {
    if (!visible(el)) continue;
    const own = [...el.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.data).join('').trim();
    if (own) el.classList.add('glyph-text');
    if (own && arabic.test(own)) {
      const cs = getComputedStyle(el);
      runs.push({ text: own, letterSpacing: cs.letterSpacing, textTransform: cs.textTransform });
    }
    if (el.placeholder && arabic.test(el.placeholder) && !el.value) {
      const cs = getComputedStyle(el, '::placeholder');
      runs.push({ text: el.placeholder, letterSpacing: cs.letterSpacing, textTransform: cs.textTransform });
      el.classList.add('glyph-text');
    }
  }
  return runs;
}

for (const lang of ['en', 'es', 'ar']) {
  test(`every screen draws its texts with the page's own fonts (${lang})`, async () => {
    for (const [screen, bringUp] of Object.entries(SCREENS)) {
      const t = await h.open({
        storage: { vn_lang: lang, vn_contacts: CONTACTS },
        handlers: screen === 'login' ? {} : { cmd_load_saved_credentials: account, cmd_get_history: { resolve: HISTORY } },
      });
      await t.shell.waitForListener();
      if (screen !== 'login') await t.page.waitForFunction(() => !document.getElementById('screen-dialpad').classList.contains('hidden'));
      await bringUp(t);
      if (screen !== 'dialogs') assert.equal(await t.visibleScreen(), screen);
      const runs = await t.page.evaluate(markTexts);
      const drawn = await drawnBy(t, '.glyph-text');
      assert.ok(drawn.length > 0 || ['history', 'contacts', 'settings'].includes(screen), `${screen}: no text found`);
      for (const { text, fonts } of drawn) {
        const system = fonts.filter((f) => !f.isCustomFont).map((f) => f.familyName);
        assert.deepEqual(system, [], `${screen} (${lang}): "${text.trim()}" drawn with fonts of the machine`);
        assert.ok(fonts.length > 0, `${screen} (${lang}): "${text.trim()}" drawn with no font`);
      }
      if (lang === 'ar') {
        for (const run of runs) {
          assert.ok(['normal', '0px'].includes(run.letterSpacing), `${screen}: "${run.text}" tracked ${run.letterSpacing}`);
          assert.equal(run.textTransform, 'none', `${screen}: "${run.text}"`);
        }
        assert.ok(runs.length > 0 || ['history', 'contacts', 'settings'].includes(screen), `${screen}: no Arabic run found`);
      }
      await t.page.waitForFunction(() => document.getAnimations()
        .every((a) => a.effect.getTiming().iterations === Infinity || a.playState === 'finished'));
      await t.screenshot(`glyphs-${screen}-${lang}`);
      assert.deepEqual(t.pageErrors, []);
      await t.close();
    }
  });
}

test('outside Arabic the tracked upper-case look stays, and in Arabic the Latin-only texts keep it', async () => {
  const look = (t) => t.page.evaluate(() => {
    const read = (s) => {
      const cs = getComputedStyle(document.querySelector(s));
      return [cs.letterSpacing, cs.textTransform];
    };
    return { logo: read('.vn-logo span'), number: read('#dp-number'), caption: read('.nav-btn'), badge: read('#dp-status') };
  });
  const expected = {
    en: { logo: ['3.9px', 'uppercase'], number: ['3.92px', 'none'], caption: ['0.72px', 'uppercase'], badge: ['1.8px', 'uppercase'] },
    es: { logo: ['3.9px', 'uppercase'], number: ['3.92px', 'none'], caption: ['0.72px', 'uppercase'], badge: ['1.8px', 'uppercase'] },
    ar: { logo: ['3.9px', 'uppercase'], number: ['3.92px', 'none'], caption: ['normal', 'none'], badge: ['normal', 'none'] },
  };
  for (const [lang, want] of Object.entries(expected)) {
    const t = await h.open({ storage: { vn_lang: lang }, handlers: { cmd_load_saved_credentials: account } });
    await t.page.waitForFunction(() => !document.getElementById('screen-dialpad').classList.contains('hidden'));
    const got = await look(t);
    for (const k of Object.keys(got)) if (got[k][0] === '0px') got[k][0] = 'normal';
    assert.deepEqual(got, want, lang);
    await t.close();
  }
});
