import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { startHarness, UI_ROOT } from './harness/index.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

// The catalogue as the script holds it (it is private to the page script).
function readCatalogue() {
  const source = readFileSync(path.join(UI_ROOT, 'js/i18n.js'), 'utf8');
  const literal = source.match(/const VN_DICT = (\{[\s\S]*?\n\});\n/)[1];
  return new Function(`return ${literal};`)();
}

const rootState = (t) => t.page.evaluate(() => ({
  lang: vnGetLang(),
  htmlLang: document.documentElement.lang,
  dir: document.documentElement.dir,
  rtl: document.documentElement.classList.contains('rtl'),
}));
const mirrored = (lang) => ({ lang, htmlLang: lang, dir: lang === 'ar' ? 'rtl' : 'ltr', rtl: lang === 'ar' });

// stored choice, web view language, language at start.
const START_CASES = [
  ['fr', 'es-ES', 'es'],
  ['es', 'ar-EG', 'es'],
  [undefined, 'zh-CN', 'en'],
  [undefined, 'es-MX', 'es'],
  ['', 'ar', 'ar'],
  ['ar', 'en-US', 'ar'],
  ['EN', 'es-ES', 'es'],
];

test('start-up language: the stored choice, else the web view language, else English', async () => {
  for (const [stored, locale, lang] of START_CASES) {
    const t = await h.open({ locale, storage: stored === undefined ? undefined : { vn_lang: stored } });
    assert.deepEqual(await rootState(t), mirrored(lang), `${stored} + ${locale}`);
    await t.close();
  }
});

test('a stored Arabic choice sets the root before the screens build and labels them once built', async () => {
  const t = await h.open({
    storage: { vn_lang: 'ar' },
    init: [{
      fn: () => {
        // Notes the root's state when the first screen container receives its markup.
        new MutationObserver((records, observer) => {
          if (!records.some((r) => r.target.id?.startsWith('screen-') && r.addedNodes.length)) return;
          const el = document.documentElement;
          window.atFirstBuild = { lang: el.lang, dir: el.dir, rtl: el.classList.contains('rtl') };
          observer.disconnect();
        }).observe(document, { childList: true, subtree: true });
      },
    }],
  });
  assert.deepEqual(await t.page.evaluate(() => window.atFirstBuild), { lang: 'ar', dir: 'rtl', rtl: true });
  const labels = await t.page.evaluate(() => [...document.querySelectorAll('[data-i18n]')]
    .map((el) => [el.getAttribute('data-i18n'), el.textContent, vnT(el.getAttribute('data-i18n'))]));
  assert.ok(labels.length > 10, `${labels.length} labelled elements`);
  assert.deepEqual(labels.filter(([, shown, want]) => shown !== want), []);
  await t.screenshot('login-arabic');
  await t.close();
});

test('vnT: placeholders, missing values, unknown keys', async () => {
  const t = await h.open();
  const run = () => t.page.evaluate(() => [
    vnT('time.m', { n: 5 }),
    vnT('time.h', { n: 0 }),
    vnT('time.m'),
    vnT('time.m', { x: 1 }),
    vnT('time.m', { n: '$& $1' }),
    vnT('no.such.key'),
    vnT('no.such.key', { n: 1 }),
    vnT('login.connect'),
  ]);
  assert.deepEqual(await run(), ['5m ago', '0h ago', '{n}m ago', '{n}m ago', '$& $1m ago', 'no.such.key', 'no.such.key', 'Connect']);
  await t.page.evaluate(() => vnSetLang('es'));
  assert.deepEqual(await run(), ['hace 5m', 'hace 0h', 'hace {n}m', 'hace {n}m', 'hace $& $1m', 'no.such.key', 'no.such.key', 'Conectar']);
  await t.close();
});

test('vnSetLang: a code outside the three changes nothing; the current one still stores, re-labels and fires', async () => {
  const t = await h.open({ storage: { vn_lang: 'en' } });
  await t.page.evaluate(() => {
    window.langEvents = [];
    document.getElementById('app').insertAdjacentHTML('beforeend',
      '<p id="probe" data-i18n="dialpad.call">stale</p>');
    document.addEventListener('vn:lang', (e) => window.langEvents.push([e.detail, document.getElementById('probe').textContent]));
    localStorage.removeItem('vn_lang');
  });
  for (const code of ['de', 'EN', '', null, 'constructor', 'toString']) {
    await t.page.evaluate((c) => vnSetLang(c), code);
  }
  assert.deepEqual(await t.page.evaluate(() => [window.langEvents, localStorage.getItem('vn_lang'),
    document.getElementById('probe').textContent]), [[], null, 'stale']);
  assert.deepEqual(await rootState(t), mirrored('en'));
  await t.page.evaluate(() => vnSetLang('en'));
  assert.deepEqual(await t.page.evaluate(() => [window.langEvents, localStorage.getItem('vn_lang')]),
    [[[{ lang: 'en' }, 'Call']], 'en']);
  await t.close();
});

test('vnApplyI18n re-labels descendants only: text (children included), placeholder, title', async () => {
  const t = await h.open();
  await t.page.evaluate(() => vnSetLang('ar'));
  const out = await t.page.evaluate(() => {
    const box = document.createElement('div');
    box.setAttribute('data-i18n', 'common.save');
    box.innerHTML = '<button id="b" data-i18n="common.cancel"><b>x</b> old</button>'
      + '<input id="i" data-i18n-ph="dialpad.ph" placeholder="old"><span id="s" data-i18n-title="settings.ontop" title="old">t</span>';
    document.getElementById('app').append(box);
    vnApplyI18n(box);
    const b = document.getElementById('b');
    return [box.firstChild === b, b.innerHTML, document.getElementById('i').placeholder,
      document.getElementById('s').title, document.getElementById('s').textContent];
  });
  assert.deepEqual(out, [true, 'إلغاء', 'أدخل الرقم', 'دائمًا في المقدمة', 't']);
  await t.page.evaluate(() => vnSetLang('es'));
  assert.deepEqual(await rootState(t), mirrored('es'));
  assert.equal(await t.page.evaluate(() => document.querySelector('[data-i18n="common.save"]').textContent), 'Guardar');
  await t.close();
});

test('unusable local storage: the web view language at start, changes still take effect', async () => {
  const t = await h.open({
    locale: 'es-ES',
    init: [{
      fn: () => {
        Storage.prototype.getItem = () => { throw new Error('storage disabled'); };
        Storage.prototype.setItem = () => { throw new Error('storage disabled'); };
      },
    }],
  });
  assert.deepEqual(await rootState(t), mirrored('es'));
  const fired = await t.page.evaluate(() => {
    let detail = null;
    document.addEventListener('vn:lang', (e) => { detail = e.detail; });
    vnSetLang('ar');
    return detail;
  });
  assert.deepEqual(fired, { lang: 'ar' });
  assert.deepEqual(await rootState(t), mirrored('ar'));
  assert.deepEqual(t.pageErrors, []);
  await t.close();
});

test('a re-labelling error stops the pass with a warning; vnSetLang still fires vn:lang', async () => {
  const t = await h.open();
  const fired = await t.page.evaluate(() => {
    const bad = document.createElement('span');
    bad.setAttribute('data-i18n', 'common.save');
    Object.defineProperty(bad, 'textContent', { set() { throw new Error('read-only label'); } });
    document.getElementById('app').append(bad);
    let detail = null;
    document.addEventListener('vn:lang', (e) => { detail = e.detail; });
    vnSetLang('es');
    return detail;
  });
  assert.deepEqual(fired, { lang: 'es' });
  const warning = await t.waitForConsole('[i18n] apply failed:');
  assert.equal(warning.type, 'warning');
  assert.match(warning.text, /^\[i18n\] apply failed: Error: read-only label/);
  assert.equal(await t.page.evaluate(() => vnGetLang()), 'es');
  await t.close();
});

test('the three tables hold the same 101 keys, no empty text, in the page as in the script', async () => {
  const dict = readCatalogue();
  const keys = Object.keys(dict.en);
  assert.deepEqual(Object.keys(dict), ['en', 'es', 'ar']);
  assert.equal(keys.length, 101);
  for (const lang of ['es', 'ar']) assert.deepEqual(Object.keys(dict[lang]).sort(), [...keys].sort(), lang);
  for (const lang of Object.keys(dict)) {
    for (const k of keys) {
      assert.ok(typeof dict[lang][k] === 'string' && dict[lang][k].trim() !== '', `${lang} ${k}`);
      assert.ok(!/[<>]/.test(dict[lang][k]), `${lang} ${k} holds no markup`);
    }
  }
  assert.ok(keys.every((k) => /^[a-z]+(\.[a-z]+)+$/.test(k)));
  const t = await h.open();
  for (const lang of Object.keys(dict)) {
    const shown = await t.page.evaluate(([l, ks]) => { vnSetLang(l); return ks.map((k) => vnT(k)); }, [lang, keys]);
    assert.deepEqual(shown, keys.map((k) => dict[lang][k]), lang);
  }
  assert.deepEqual(await t.page.evaluate(() => VN_LANGS), [
    { code: 'en', label: 'EN', name: 'English' },
    { code: 'es', label: 'ES', name: 'Español' },
    { code: 'ar', label: 'AR', name: 'العربية' },
  ]);
  assert.equal(await t.page.evaluate(() => typeof window.VN_DICT), 'undefined');
  await t.close();
});

test('fixed rows, shared Arabic texts and punctuation of the translations', () => {
  const dict = readCatalogue();
  const FIXED = {
    'app.tagline': ['SECURE SIP LINK', 'ENLACE SIP SEGURO', 'اتصال SIP آمن'],
    'login.ph.ext': ['1001', '1001', '1001'],
    'login.connect': ['Connect', 'Conectar', 'اتصال'],
    'dialpad.call': ['Call', 'Llamar', 'اتصال'],
    'status.registered': ['Online', 'En línea', 'متصل'],
    'call.connected': ['Connected', 'Conectado', 'متصل'],
    'status.connecting': ['Linking', 'Conectando', 'يتم الربط'],
    'login.err.failed': ['Registration failed. Check credentials and try again.',
      'Registro fallido. Revisa las credenciales e inténtalo de nuevo.', 'فشل التسجيل. تحقق من البيانات وحاول مرة أخرى.'],
    'login.ext': ['Extension', 'Extensión', 'التحويلة'],
    'call.forward': ['Forward', 'Desviar', 'تحويل'],
    'time.m': ['{n}m ago', 'hace {n}m', 'قبل {n} د'],
    'time.h': ['{n}h ago', 'hace {n}h', 'قبل {n} س'],
    'settings.audio': ['Audio', 'Audio', 'الصوت'],
    'mini.button': ['Mini', 'Mini', 'مصغّر'],
    'contacts.syncwin': ['Sync Windows contacts', 'Sincronizar contactos de Windows', 'مزامنة جهات اتصال ويندوز'],
  };
  for (const [k, texts] of Object.entries(FIXED)) assert.deepEqual([dict.en[k], dict.es[k], dict.ar[k]], texts, k);
  assert.equal(dict.ar['login.connecting'], 'جارٍ الاتصال…');
  assert.equal(dict.ar['call.calling'], dict.ar['login.connecting']);
  assert.equal(dict.ar['login.ph.domain'], dict.en['login.ph.domain']);
  assert.notEqual(dict.es['login.ph.domain'], dict.en['login.ph.domain']);
  for (const lang of ['en', 'es', 'ar']) assert.match(dict[lang]['login.ph.domain'], /^[a-z0-9-]+(\.[a-z0-9-]+)+$/);
  assert.match(dict.es['login.footer'], /^¿.+\?$/);
  assert.match(dict.ar['login.footer'], /؟$/);
  for (const k of Object.keys(dict.en)) {
    const en = dict.en[k];
    for (const lang of ['es', 'ar']) {
      const text = dict[lang][k];
      if (en.endsWith('…')) assert.ok(text.endsWith('…'), `${lang} ${k}`);
      else if (en.endsWith('.')) assert.ok(text.endsWith('.'), `${lang} ${k}`);
      else if (k !== 'login.footer') assert.ok(!/[.…]$/.test(text), `${lang} ${k}`);
      assert.equal(text.includes('{n}'), en.includes('{n}'), `${lang} ${k}`);
    }
  }
});
