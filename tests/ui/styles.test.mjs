// The style sheets' behaviour-carrying rules, read back as computed styles from the real sheets
// in the real page. Controls the screens build are stood in for by a small fixture of the same
// markup, placed in a screen of its own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './harness/index.mjs';

const LONG = 'sip:a-very-long-remote-address-that-never-fits@pbx.some-long-provider-name.example';

const FIXTURE = `
  <div class="contacts-form hidden" id="fx-form" style="display:flex"></div>
  <div class="vn-overlay hidden" id="fx-overlay" style="display:flex"></div>
  <label class="vn-toggle"><input type="checkbox" id="fx-switch" checked><span class="vn-toggle-track" id="fx-track"></span></label>
  <select class="vn-select" id="fx-select"><option>One</option></select>
  <button class="vn-back-btn" id="fx-back">&#x2190;</button>
  <div class="login-form"><button class="vn-btn vn-btn-primary" id="fx-enabled">Connect</button></div>
  <button class="vn-btn vn-btn-primary" id="fx-disabled" disabled>Connect</button>
  <div class="vn-update-banner"><div class="vn-ub-text">Update</div><button class="vn-ub-go" id="fx-ub-go" disabled>Go</button></div>
  <div class="history-list">
    <div class="history-item" id="fx-long"><div class="history-icon">i</div>
      <div class="history-info"><div class="history-number">${LONG}</div><div class="history-meta">now</div></div>
      <div class="history-duration">1m 5s</div></div>
    <div class="history-item" id="fx-short"><div class="history-icon">i</div>
      <div class="history-info"><div class="history-number">101</div><div class="history-meta">now</div></div>
      <div class="history-duration">1m 5s</div></div>
  </div>
  <div class="contacts-list"><div class="contact-item"><div class="contact-avatar">AB</div>
    <div class="contact-info"><div class="contact-name" id="fx-contact">${LONG}</div><div class="contact-number">1</div></div>
    <button class="contact-del">x</button></div></div>
  <div class="version-footer" id="fx-footer">Varnok Phone v1.2.6</div>`;

const MINI_BAR = `<div class="mini-bar"><div class="mini-dot"></div>
  <div class="mini-info"><div class="mini-name" id="fx-mini-name">${LONG}</div><div class="mini-sub">Offline</div></div>
  <button class="mini-btn">&#x2922;</button></div>`;

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

// Opens the page, shows a fixture screen, and turns easing off so styles read their end state.
async function openFixture(options = {}) {
  const t = await h.open(options);
  await t.page.evaluate(([fixture, miniBar]) => {
    const style = document.createElement('style');
    style.textContent = '*, *::before, *::after { transition: none !important; }';
    document.head.appendChild(style);
    for (const s of document.querySelectorAll('#app > .screen')) s.classList.add('hidden');
    const screen = document.createElement('div');
    screen.className = 'screen';
    screen.id = 'screen-fixture';
    screen.innerHTML = fixture;
    document.getElementById('app').appendChild(screen);
    const mini = document.getElementById('screen-mini');
    mini.innerHTML = miniBar;
  }, [FIXTURE, MINI_BAR]);
  return t;
}

const style = (t, selector, prop, pseudo = null) => t.page.evaluate(
  ([s, p, ps]) => getComputedStyle(document.querySelector(s), ps)[p], [selector, prop, pseudo]);

test('the class hidden wins over any other display rule', async () => {
  const t = await openFixture();
  const cases = [
    ['#screen-dialpad', 'flex'],
    ['#fx-form', 'flex'],
    ['#fx-overlay', 'flex'],
  ];
  for (const [selector, shownAs] of cases) {
    await t.page.evaluate((s) => { document.querySelector(s).style.display = 'flex'; }, selector);
    assert.equal(await style(t, selector, 'display'), 'none', selector);
    await t.page.evaluate((s) => document.querySelector(s).classList.remove('hidden'), selector);
    assert.equal(await style(t, selector, 'display'), shownAs, `${selector} without hidden`);
  }
  await t.close();
});

test('compact mode: the bar fills a 320 x 118 window over plain bg-900, no grid, no vignette', async () => {
  const t = await openFixture({ viewport: { width: 320, height: 118 } });
  const frame = () => t.page.evaluate(() => {
    const app = document.getElementById('app');
    const bar = document.querySelector('#screen-mini .mini-bar').getBoundingClientRect();
    const cs = getComputedStyle(app);
    return {
      app: [app.offsetWidth, app.offsetHeight],
      bar: [bar.left, bar.top, bar.width, bar.height],
      image: cs.backgroundImage,
      color: cs.backgroundColor,
      vignette: getComputedStyle(app, '::after').display,
    };
  });
  await t.page.evaluate(() => {
    document.getElementById('screen-fixture').classList.add('hidden');
    document.getElementById('screen-mini').classList.remove('hidden');
  });
  const normal = await frame();
  assert.deepEqual(normal.app, [380, 680]);
  assert.match(normal.image, /radial-gradient.*linear-gradient.*linear-gradient/);
  assert.notEqual(normal.vignette, 'none');

  await t.page.evaluate(() => document.documentElement.classList.add('mini'));
  const mini = await frame();
  assert.deepEqual(mini.app, [320, 118]);
  assert.deepEqual(mini.bar, [0, 0, 320, 118]);
  assert.equal(mini.image, 'none');
  assert.equal(mini.color, 'rgb(9, 11, 17)');
  assert.equal(mini.vignette, 'none');
  await t.screenshot('styles-mini-bar');
  await t.close();
});

test('right to left: switch knob, list chevron and header buttons mirror', async () => {
  const t = await openFixture();
  const read = () => t.page.evaluate(() => {
    // The knob's resolved offsets from the track's inner left and right edges.
    const knob = getComputedStyle(document.getElementById('fx-track'), '::after');
    const select = getComputedStyle(document.getElementById('fx-select'));
    return {
      knob: [knob.left, knob.right],
      chevron: select.backgroundPositionX,
      padding: [select.paddingLeft, select.paddingRight],
      back: getComputedStyle(document.getElementById('fx-back')).transform,
    };
  });
  const ltr = await read();
  assert.deepEqual(ltr.knob, ['22px', '3px']);
  assert.equal(ltr.chevron, 'calc(100% - 20px), calc(100% - 14px)');
  assert.deepEqual(ltr.padding, ['14px', '36px']);
  assert.equal(ltr.back, 'none');

  await t.page.evaluate(() => document.documentElement.setAttribute('dir', 'rtl'));
  const rtl = await read();
  assert.deepEqual(rtl.knob, ['3px', '22px']);
  assert.equal(rtl.chevron, '14px, 20px');
  assert.deepEqual(rtl.padding, ['36px', '14px']);
  assert.equal(rtl.back, 'matrix(-1, 0, 0, 1, 0, 0)');

  await t.page.evaluate(() => { document.getElementById('fx-switch').checked = false; });
  assert.deepEqual((await read()).knob, ['22px', '3px']);
  await t.close();
});

test('a pressed button scales, a disabled one is dimmed and does not', async () => {
  const t = await openFixture();
  // The enabled button sits in the sign-in form: its reveal animation must not pin its transform.
  await t.page.waitForFunction(() => document.getElementById('fx-enabled').getAnimations().length === 0);
  const pressed = async (selector) => {
    const box = await t.page.locator(selector).boundingBox();
    await t.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await t.page.mouse.down();
    const transform = await style(t, selector, 'transform');
    await t.page.mouse.up();
    return transform;
  };
  assert.equal(await pressed('#fx-enabled'), 'matrix(0.975, 0, 0, 0.975, 0, 0)');
  assert.equal(await pressed('#fx-disabled'), 'none');
  assert.equal(await style(t, '#fx-disabled', 'opacity'), '0.4');
  assert.equal(await style(t, '#fx-disabled', 'cursor'), 'not-allowed');
  assert.equal(await style(t, '#fx-enabled', 'opacity'), '1');
  assert.equal(await style(t, '#fx-ub-go', 'opacity'), '0.5');
  await t.close();
});

test('long texts are cut with an ellipsis on one line; the duration keeps its width', async () => {
  const t = await openFixture();
  await t.page.evaluate(() => document.getElementById('screen-mini').classList.remove('hidden'));
  for (const selector of ['#fx-long .history-number', '#fx-contact', '#fx-mini-name']) {
    const m = await t.page.evaluate((s) => {
      const el = document.querySelector(s);
      const cs = getComputedStyle(el);
      return {
        overflow: cs.textOverflow,
        cut: el.scrollWidth > el.clientWidth,
        lines: Math.round(el.getBoundingClientRect().height / parseFloat(cs.lineHeight)),
        right: el.getBoundingClientRect().right,
      };
    }, selector);
    assert.equal(m.overflow, 'ellipsis', selector);
    assert.ok(m.cut, `${selector} is cut`);
    assert.equal(m.lines, 1, `${selector} stays on one line`);
    assert.ok(m.right <= 380, `${selector} stays inside the window`);
  }
  const widths = await t.page.evaluate(() => ['#fx-long', '#fx-short'].map(
    (s) => document.querySelector(`${s} .history-duration`).getBoundingClientRect().width));
  assert.equal(widths[0], widths[1]);
  await t.close();
});

test('the version footer is upper case', async () => {
  const t = await openFixture();
  assert.equal(await style(t, '#fx-footer', 'textTransform'), 'uppercase');
  await t.close();
});

test('the five Saira faces load from the font files; the icon and Arabic subsets are Saira faces too', async () => {
  const t = await h.open();
  const faces = await t.page.evaluate(async () => {
    const families = [...new Set([...document.fonts].map((f) => f.family.replace(/['"]/g, '')))];
    // The Saira files themselves cover every character; the subsets name theirs.
    const saira = [...document.fonts].filter((f) => f.unicodeRange === 'U+0-10FFFF');
    await Promise.all(saira.map((f) => f.load()));
    const subsets = [...document.fonts].filter((f) => f.unicodeRange !== 'U+0-10FFFF').map((f) => f.weight);
    return { families, saira: saira.map((f) => `${f.weight} ${f.style} ${f.display} ${f.status}`).sort(), subsets };
  });
  const weights = [300, 400, 500, 600, 700];
  assert.deepEqual(faces.families, ['Saira']);
  assert.deepEqual(faces.saira, weights.map((w) => `${w} normal swap loaded`));
  assert.deepEqual(faces.subsets, weights.flatMap((w) => Array(4).fill(String(w))));
  await t.close();
});

test('the design tokens are exactly the 27 of the table', async () => {
  const TOKENS = {
    '--vn-bg-950': '#05060a',
    '--vn-bg-900': '#090b11',
    '--vn-bg-800': '#0e1017',
    '--vn-bg-700': '#141722',
    '--vn-bg-600': '#1c2030',
    '--vn-accent': '#6366f1',
    '--vn-accent-light': '#8b93ff',
    '--vn-accent-dark': '#4338ca',
    '--vn-green': '#34d399',
    '--vn-red': '#f5566c',
    '--vn-amber': '#f5b14c',
    '--vn-text-primary': '#f3f5fb',
    '--vn-text-secondary': '#9aa3b8',
    '--vn-text-muted': '#5a6378',
    '--vn-border': 'rgba(255,255,255,0.08)',
    '--vn-border-strong': 'rgba(255,255,255,0.16)',
    '--vn-border-accent': 'rgba(99,102,241,0.55)',
    '--vn-grid': 'rgba(255,255,255,0.022)',
    '--vn-radius': '6px',
    '--vn-radius-sm': '3px',
    '--vn-font': "'Saira', 'Segoe UI', system-ui, sans-serif",
    '--vn-mono': "'Saira', 'Consolas', monospace",
    '--vn-shadow': '0 10px 44px rgba(0,0,0,0.65)',
    '--vn-glow': '0 0 0 1px var(--vn-border-accent)',
    '--vn-accent-glow': '0 0 26px rgba(99,102,241,0.32)',
    '--vn-track': '0.18em',
    '--vn-track-sm': '0.08em',
  };
  const t = await h.open();
  const declared = await t.page.evaluate(() => {
    const out = {};
    for (const sheet of document.styleSheets) {
      for (const rule of sheet.cssRules) {
        if (rule.selectorText !== ':root') continue;
        for (const name of rule.style) if (name.startsWith('--')) out[name] = rule.style.getPropertyValue(name).trim();
      }
    }
    return out;
  });
  assert.deepEqual(declared, TOKENS);
  await t.close();
});
