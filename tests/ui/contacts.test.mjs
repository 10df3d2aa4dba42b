// The contacts screen in the real page: the stored book and its failures, drawing, the entry
// form, CSV import through the real file input, the Windows sync merge, delete and click-to-call.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './harness/index.mjs';

const NOW = Date.UTC(2026, 0, 5, 9, 0, 0);

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const stored = (entries) => JSON.stringify(entries.map(([name, number], i) => ({ id: `id${i}`, name, number })));

// The page with the contacts screen shown, as the keypad's navigation opens it.
async function openContacts({ book, storage, ...options } = {}) {
  const t = await h.open({ ...options, storage: { ...(book ? { vn_contacts: stored(book) } : {}), ...storage } });
  await t.shell.waitForListener();
  await t.page.evaluate(() => {
    VNApp.show('contacts');
    document.dispatchEvent(new CustomEvent('vn:load-contacts'));
  });
  return t;
}

const shown = (t) => t.page.$$eval('#contacts-list > *', (items) => items.map((el) => (el.classList.contains('contact-item')
  ? [el.querySelector('.contact-avatar').textContent, el.querySelector('.contact-name').textContent,
    el.querySelector('.contact-number').textContent]
  : `${el.className}|${el.textContent}`)));
const book = (t) => t.page.evaluate(() => JSON.parse(localStorage.getItem('vn_contacts')));
const pairs = async (t) => (await book(t)).map((e) => [e.name, e.number]);
const EMPTY = ['history-empty|No contacts yet.'];

// Opens the entry form and waits until the page has moved the focus into the name field, which it
// does a moment after opening: typed text then never lands in the field the focus moves to.
async function openForm(t) {
  await t.page.click('#contacts-add');
  await t.page.waitForFunction(() => document.activeElement?.id === 'contact-name');
}

async function choose(t, text, name = 'contacts.csv') {
  const buffer = typeof text === 'string' ? Buffer.from(text, 'utf8') : text;
  const before = t.tagged('[contacts] CSV').length;
  await t.page.setInputFiles('#contacts-file', { name, mimeType: 'text/csv', buffer });
  const end = Date.now() + 10000;
  while (t.tagged('[contacts] CSV').length === before) {
    if (Date.now() > end) throw new Error('no import line');
    await new Promise((r) => setTimeout(r, 10));
  }
  return t.tagged('[contacts] CSV').at(-1);
}

test('the book is drawn at load, sorted by name with equal names in stored order', async () => {
  const t = await openContacts({
    book: [['zoë Quinn', '3'], ['Émile', '1'], ['bob', '2'], ['Ann  Lee Smith', '4'], ['bob', '5'], ['<i>&"x"', '6'], ['   ', '7']],
  });
  assert.deepEqual(await shown(t), [
    ['#', '   ', '7'],
    ['<', '<i>&"x"', '6'],
    ['AL', 'Ann  Lee Smith', '4'],
    ['B', 'bob', '2'],
    ['B', 'bob', '5'],
    ['É', 'Émile', '1'],
    ['ZQ', 'zoë Quinn', '3'],
  ]);
  assert.equal(await t.page.$$eval('#contacts-list i', (i) => i.length), 0, 'names are text, not markup');
  assert.deepEqual(await t.page.$$eval('.contact-item', (items) => items.map((el) => el.dataset.number)), ['7', '6', '4', '2', '5', '1', '3']);
  await t.close();
});

test('a missing or unreadable book is empty, and the next change replaces it', async () => {
  for (const value of [undefined, 'not json', '{"a":1}', 'null']) {
    const t = await openContacts({ storage: value === undefined ? {} : { vn_contacts: value } });
    assert.deepEqual(await shown(t), EMPTY, String(value));
    await openForm(t);
    await t.page.fill('#contact-name', 'Ann');
    await t.page.fill('#contact-number', '100');
    await t.page.click('#contact-save');
    assert.deepEqual(await pairs(t), [['Ann', '100']], String(value));
    await t.close();
  }
});

test('the entry form: toggle, its two checks, a trimmed save, focus on the name field', async () => {
  const t = await openContacts({ clock: { time: NOW }, book: [['Ann', '100']] });
  const state = () => t.page.evaluate(() => ({
    open: !document.getElementById('contacts-form').classList.contains('hidden'),
    err: document.getElementById('contact-form-err').classList.contains('visible')
      ? document.getElementById('contact-form-err').textContent : null,
    focus: document.activeElement?.id ?? null,
  }));
  assert.equal((await state()).open, false);
  await t.page.click('#contacts-add');
  assert.equal((await state()).focus, 'contacts-add');
  await t.clock.runFor(30);
  assert.deepEqual(await state(), { open: true, err: null, focus: 'contact-name' });

  await t.page.click('#contact-save');
  assert.equal((await state()).err, 'Name is required.');
  await t.page.fill('#contact-name', '  Bo  ');
  await t.page.fill('#contact-number', '   ');
  await t.page.press('#contact-number', 'Enter');
  assert.equal((await state()).err, 'Name is required.', 'Enter does nothing');
  await t.page.click('#contact-save');
  assert.deepEqual(await state(), { open: true, err: 'Number is required.', focus: 'contact-save' });
  assert.equal(await t.page.inputValue('#contact-name'), '  Bo  ', 'the form keeps its input');

  // Closing hides the error; opening again starts empty.
  await t.page.click('#contacts-add');
  assert.deepEqual((await state()).open, false);
  await t.page.click('#contacts-add');
  assert.deepEqual([await t.page.inputValue('#contact-name'), (await state()).err], ['', null]);
  await t.page.fill('#contact-name', '  Bo  ');
  await t.page.fill('#contact-number', ' 100 ');
  await t.page.click('#contact-save');
  assert.equal((await state()).open, false);
  assert.deepEqual(await pairs(t), [['Ann', '100'], ['Bo', '100']], 'a number already in the book is added again');
  assert.match((await book(t))[1].id, /^\d{13}[0-9a-f]{0,4}$/);
  assert.deepEqual(await shown(t), [['A', 'Ann', '100'], ['B', 'Bo', '100']]);

  await t.page.click('#contacts-add');
  await t.page.fill('#contact-name', 'x');
  await t.page.click('#contact-cancel');
  assert.deepEqual({ ...(await state()), focus: undefined }, { open: false, err: null, focus: undefined });
  assert.equal((await book(t)).length, 2);
  await t.close();
});

test('CSV rows: header on line 0 only, lone numbers, dropped names, unprotected commas', async () => {
  const cases = [
    ['header line', 'Full Name,Phone\nAnn,100\n', [['Ann', '100']], '1 of 1'],
    ['header after an empty line', '\nname,phone\nAnn,100', [['name', 'phone'], ['Ann', '100']], '2 of 2'],
    ['header needs both words', 'name,mobile\n', [['name', 'mobile']], '1 of 1'],
    ['lone numbers', '+44 20 7946\n*97\n#5\n12\n', [['+44 20 7946', '+44 20 7946'], ['*97', '*97'], ['#5', '#5'], ['12', '12']], '4 of 4'],
    ['a lone name is dropped', 'Bob\nBob,\n , \n', [], '0 of 0'],
    ['quotes do not protect commas', '"Smith, John",200\n" Ann ", "300"\n', [['Smith', 'John'], [' Ann ', '300']], '2 of 2'],
    ['an empty name takes the number', ',400\n"",500', [['400', '400'], ['500', '500']], '2 of 2'],
    ['line ends', 'A,1\r\nB,2\rC,3\r\n\r\nD,4,extra', [['A', '1'], ['B', '2\rC'], ['D', '4']], '3 of 3'],
    ['a number twice in the file is taken once', 'A,1\nB,1\n', [['A', '1']], '1 of 2'],
  ];
  const t = await openContacts();
  for (const [what, text, expected, counts] of cases) {
    await t.page.evaluate(() => localStorage.removeItem('vn_contacts'));
    const line = await choose(t, text);
    assert.equal(line.text, `[contacts] CSV import: added ${counts}`, what);
    assert.deepEqual(expected.length ? await pairs(t) : await book(t), expected.length ? expected : [], what);
  }
  await t.close();
});

test('importing merges into the book: the same file twice adds nothing, a blank makes a new number', async () => {
  const t = await openContacts({ book: [['Desk', '555 1234']] });
  const file = 'Ann,100\nDesk again,5551234\n';
  assert.equal((await choose(t, file)).text, '[contacts] CSV import: added 2 of 2');
  assert.equal(await t.page.inputValue('#contacts-file'), '', 'the chooser is reset for the same file');
  assert.equal((await choose(t, file)).text, '[contacts] CSV import: added 0 of 2');
  assert.deepEqual(await pairs(t), [['Desk', '555 1234'], ['Ann', '100'], ['Desk again', '5551234']]);
  assert.deepEqual((await shown(t)).map((r) => r[1]), ['Ann', 'Desk', 'Desk again']);
  await t.close();
});

test('a binary file picked by mistake is refused and the book is left as it was', async () => {
  const t = await openContacts({ book: [['Ann', '100']] });
  const bytes = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x31, 0x2c, 0x32, 0x0a, 0xff]);
  const line = await choose(t, bytes, 'photo.png');
  assert.deepEqual([line.type, line.text], ['warning', '[contacts] CSV import failed: not a text file']);
  assert.deepEqual(await pairs(t), [['Ann', '100']]);
  await t.close();
});

test('entries made in the same millisecond get distinct ids; delete removes exactly one', async () => {
  // A frozen clock and a random source that always draws the same digits.
  const t = await openContacts({ clock: { time: NOW }, init: [{ fn: () => { Math.random = () => 0.5; } }] });
  await choose(t, 'A,1\nB,2\nC,3\nD,4\n');
  const ids = (await book(t)).map((e) => e.id);
  assert.equal(new Set(ids).size, 4, `ids ${ids}`);
  for (const id of ids) assert.match(id, /^\d{13}8$/);
  await t.page.click('.contact-item:nth-child(2) .contact-del');
  assert.deepEqual(await pairs(t), [['A', '1'], ['C', '3'], ['D', '4']]);
  for (let i = 0; i < 3; i += 1) await t.page.click('.contact-del');
  assert.deepEqual(await book(t), []);
  assert.deepEqual(await shown(t), EMPTY, 'deleting the last entry');
  assert.deepEqual(await t.shell.calls('cmd_call'), [], 'delete places no call');
  await t.close();
});

test('Windows sync: busy button, merge read after the scan, names from numbers, console line', async () => {
  const t = await openContacts({ book: [['Ann', '100']], handlers: { cmd_sync_windows_contacts: { pending: true } } });
  const button = () => t.page.evaluate(() => {
    const b = document.getElementById('contacts-sync');
    return [b.textContent, b.disabled];
  });
  await t.page.click('#contacts-sync');
  await t.shell.waitForCall('cmd_sync_windows_contacts');
  assert.deepEqual(await button(), ['…', true]);
  await t.page.evaluate(() => document.getElementById('contacts-sync').click());
  // Added while the scan runs: it stays.
  await openForm(t);
  await t.page.fill('#contact-name', 'Meanwhile');
  await t.page.fill('#contact-number', '900');
  await t.page.click('#contact-save');
  await t.shell.settle('cmd_sync_windows_contacts', { resolve: [
    { name: 'Ann Outlook', number: '100' },
    { name: '', number: ' 555 ' },
    { name: 'Blank', number: '' },
    { name: 'Carol', number: '777' },
    { name: 'Carol again', number: '777' },
  ] });
  await t.page.waitForFunction(() => !document.getElementById('contacts-sync').disabled);
  assert.deepEqual(await button(), ['\u21BB', false]);
  assert.equal((await t.shell.calls('cmd_sync_windows_contacts')).length, 1, 'a click while busy does nothing');
  assert.deepEqual(await pairs(t), [['Ann', '100'], ['Meanwhile', '900'], [' 555 ', ' 555 '], ['Carol', '777']]);
  assert.deepEqual(t.tagged('[contacts] Windows').map((m) => m.text), ['[contacts] Windows sync: added 2 of 5']);

  t.shell.set('cmd_sync_windows_contacts', { reject: 'program not found' });
  await t.page.click('#contacts-sync');
  await t.waitForConsole('[contacts] Windows sync failed:');
  await t.page.waitForFunction(() => !document.getElementById('contacts-sync').disabled);
  assert.deepEqual(await button(), ['\u21BB', false]);
  assert.deepEqual(t.tagged('[contacts] Windows sync failed').map((m) => [m.type, m.text]),
    [['warning', '[contacts] Windows sync failed: program not found']]);
  assert.equal((await book(t)).length, 4);
  await t.close();
});

test('a click on an entry calls its address; a rejection is only logged', async () => {
  const cases = [
    [undefined, '1001', 'sip:1001@'],
    ['pbx.example.org', ' 42 ', 'sip:42@pbx.example.org'],
    ['pbx.example.org', 'ann@other.example', 'sip:ann@other.example'],
    ['pbx.example.org', 'sip:bob@x.example', 'sip:bob@x.example'],
  ];
  for (const [domain, number, address] of cases) {
    const t = await openContacts({ book: [['Ann', number]], handlers: { cmd_call: { reject: 'Could not initiate call' } } });
    await t.page.evaluate((d) => { if (d !== undefined) window._vnDomain = d; }, domain);
    await t.page.click('.contact-name');
    await t.shell.waitForCall('cmd_call');
    assert.deepEqual((await t.shell.calls('cmd_call')).map((c) => c.args), [{ address }], number);
    await t.waitForConsole('[contacts] call failed:');
    assert.deepEqual(t.tagged('[contacts]').map((m) => [m.type, m.text]), [['warning', '[contacts] call failed: Could not initiate call']]);
    assert.equal(await t.visibleScreen(), 'contacts');
    await t.close();
  }
  const t = await openContacts({ book: [['Blank', '   ']] });
  await t.page.click('.contact-item');
  assert.deepEqual(await t.shell.calls('cmd_call'), [], 'a blank number calls nothing');
  await t.close();
});

test('a storage that refuses writes leaves the list showing the stored book', async () => {
  const refuse = () => {
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function (key, value) {
      if (key === 'vn_contacts' && window.__refuse) throw new DOMException('full', 'QuotaExceededError');
      return setItem.call(this, key, value);
    };
  };
  const t = await openContacts({ book: [['Ann', '100']], init: [{ fn: refuse }] });
  await t.page.evaluate(() => { window.__refuse = true; });
  await openForm(t);
  await t.page.fill('#contact-name', 'Bo');
  await t.page.fill('#contact-number', '200');
  await t.page.click('#contact-save');
  await choose(t, 'Cy,300\n');
  await t.page.click('.contact-del');
  assert.deepEqual(await shown(t), [['A', 'Ann', '100']]);
  assert.deepEqual(t.pageErrors, []);
  await t.close();
});

test('back shows the keypad; in Arabic the screen reads right to left', async () => {
  const t = await openContacts({ storage: { vn_lang: 'ar' }, book: [['Ann', '+1 555']] });
  const texts = await t.page.evaluate(() => ({
    dir: document.documentElement.dir,
    title: document.querySelector('#screen-contacts .screen-title').textContent,
    sync: document.getElementById('contacts-sync').title,
    name: document.getElementById('contact-name').placeholder,
    avatarAtRight: document.querySelector('.contact-avatar').getBoundingClientRect().left > 300,
    // The number still reads left to right: its plus sign is drawn left of its digits.
    plusFirst: (() => {
      const text = document.querySelector('.contact-number').firstChild;
      const at = (i) => { const r = document.createRange(); r.setStart(text, i); r.setEnd(text, i + 1); return r.getBoundingClientRect().left; };
      return at(0) < at(1) && at(1) < at(5);
    })(),
  }));
  assert.deepEqual(texts, { dir: 'rtl', title: 'جهات الاتصال', sync: 'مزامنة جهات اتصال ويندوز', name: 'الاسم', avatarAtRight: true, plusFirst: true });
  await t.page.click('.contact-del');
  assert.deepEqual(await shown(t), ['history-empty|لا توجد جهات اتصال بعد.']);
  await t.page.evaluate(() => vnSetLang('en'));
  assert.deepEqual(await shown(t), EMPTY, 'the empty line follows a change of language');
  await t.page.click('#contacts-back');
  assert.equal(await t.visibleScreen(), 'dialpad');
  await t.close();
});

test('a large book is drawn whole, in order, and a new drawing replaces one under way', async () => {
  const entries = Array.from({ length: 1000 }, (_, i) => [`Name ${String((i * 7) % 1000).padStart(4, '0')}`, String(i)]);
  const t = await openContacts({ book: entries });
  // The keypad's navigation fires the load while the drawing at page load is still under way.
  await t.page.evaluate(() => document.dispatchEvent(new CustomEvent('vn:load-contacts')));
  await t.page.waitForFunction(() => document.querySelectorAll('.contact-item').length >= 1000);
  await t.page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  const names = await t.page.$$eval('.contact-name', (els) => els.map((el) => el.textContent));
  assert.equal(names.length, 1000);
  assert.deepEqual(names, entries.map(([name]) => name).sort());
  await t.close();
});
