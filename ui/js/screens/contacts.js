// Contacts screen: the local address book in local storage (`vn_contacts`), filled by hand, from a
// CSV file or from the Windows and Outlook contacts; a click on an entry calls its number.
// Every change reads the stored book again, changes it and writes the whole array back, and the
// list is always drawn from what the storage holds.
import { byId, errorText, escapeHTML, sipAddress } from '../common.js';

const screen = byId('screen-contacts');

const BOOK_KEY = 'vn_contacts';
const FOCUS_DELAY_MS = 30;
const BUSY = '\u2026';

screen.innerHTML = `
  <div class="screen-header">
    <button class="vn-back-btn" id="contacts-back" type="button" title="Back">&#x2190;</button>
    <span class="screen-title" data-i18n="contacts.title">Contacts</span>
    <div style="display:flex;gap:2px">
      <button class="vn-back-btn" id="contacts-sync" type="button" style="font-size:15px" title="Sync Windows contacts" data-i18n-title="contacts.syncwin">&#x21BB;</button>
      <button class="vn-back-btn" id="contacts-import" type="button" style="font-size:16px" title="Import CSV" data-i18n-title="contacts.import">&#x1F4E5;</button>
      <button class="vn-back-btn" id="contacts-add" type="button" style="font-size:22px" title="Add">&#x2B;</button>
    </div>
  </div>
  <input type="file" id="contacts-file" accept=".csv,text/csv" hidden>
  <div class="contacts-form hidden" id="contacts-form">
    <input class="vn-input" id="contact-name" type="text" placeholder="Name" data-i18n-ph="contacts.name"
      autocomplete="off" spellcheck="false">
    <input class="vn-input" id="contact-number" type="tel" inputmode="numeric" placeholder="Number" data-i18n-ph="contacts.number"
      autocomplete="off" spellcheck="false">
    <div class="login-error" id="contact-form-err"></div>
    <div class="contacts-form-actions">
      <button class="vn-btn vn-btn-muted" id="contact-cancel" type="button" data-i18n="common.cancel">Cancel</button>
      <button class="vn-btn vn-btn-primary" id="contact-save" type="button" style="width:auto" data-i18n="common.save">Save</button>
    </div>
  </div>
  <div class="contacts-list" id="contacts-list"></div>`;

const list = byId('contacts-list');
const form = byId('contacts-form');
const nameField = byId('contact-name');
const numberField = byId('contact-number');
const formError = byId('contact-form-err');
const fileInput = byId('contacts-file');
const syncButton = byId('contacts-sync');

// ---- the stored book ---------------------------------------------------------------------------

// The stored entries in the order they were added; a missing or unreadable value is an empty book.
function readBook() {
  try {
    const book = JSON.parse(localStorage.getItem(BOOK_KEY));
    return Array.isArray(book) ? book : [];
  } catch {
    return [];
  }
}

// A write the storage refuses (full, or switched off) is dropped: the list then shows the book
// as the storage still holds it.
function writeBook(book) {
  try {
    localStorage.setItem(BOOK_KEY, JSON.stringify(book));
  } catch { /* the stored book stays as it was */ }
}

// The creation time in decimal milliseconds followed by up to four random hexadecimal digits.
// Entries made in the same millisecond may draw the same digits: an id that an entry of the book
// already holds is drawn again, a few times, then with the next millisecond, so ids stay unique
// and a delete button never removes two entries.
const DRAWS_PER_MS = 8;
function newId(taken) {
  for (let time = Date.now(); ; time += 1) {
    for (let draw = 0; draw < DRAWS_PER_MS; draw += 1) {
      const id = `${time}${Math.random().toString(16).slice(2, 6)}`;
      if (!taken.has(id)) {
        taken.add(id);
        return id;
      }
    }
  }
}

const idsOf = (book) => new Set(book.map((entry) => String(entry?.id)));

// Appends the pairs whose number is not in the book yet, in order; returns how many were added.
function merge(book, pairs) {
  const numbers = new Set(book.map((entry) => entry?.number));
  const taken = idsOf(book);
  let added = 0;
  for (const { name, number } of pairs) {
    if (numbers.has(number)) continue;
    numbers.add(number);
    book.push({ id: newId(taken), name, number });
    added += 1;
  }
  return added;
}

// ---- drawing -----------------------------------------------------------------------------------

export function initials(name) {
  const words = String(name).trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return '#';
  const first = [...words[0]][0];
  const second = words.length > 1 ? [...words[1]][0] : '';
  return (first + second).toUpperCase();
}

// Rows drawn at once; the rest follow in slices on later turns of the event loop, so that a large
// book neither holds up the page's start nor blocks the page while it is drawn.
const FIRST_ROWS = 100;
const ROWS_PER_SLICE = 400;
let drawing = 0;

// A name takes the direction of its own script (dir auto), so a long one is cut at its end.
function rowHTML(entry) {
  const name = String(entry?.name ?? '');
  const number = String(entry?.number ?? '');
  return `<div class="contact-item" data-number="${escapeHTML(number)}">`
    + `<div class="contact-avatar">${escapeHTML(initials(name))}</div>`
    + `<div class="contact-info"><div class="contact-name" dir="auto">${escapeHTML(name)}</div>`
    + `<div class="contact-number">${escapeHTML(number)}</div></div>`
    + `<button class="contact-del" type="button" data-id="${escapeHTML(String(entry?.id))}" title="Delete">\u{1F5D1}</button>`
    + `</div>`;
}

// Sorted by name in the web view's own collation; the sort is stable, so equal names keep the
// order in which they were added. A new drawing stops the slices of the one before.
export function render() {
  const draw = ++drawing;
  const book = readBook();
  if (book.length === 0) {
    list.innerHTML = `<div class="history-empty" data-i18n="contacts.empty">${escapeHTML(vnT('contacts.empty'))}</div>`;
    return;
  }
  const collator = new Intl.Collator();
  const sorted = book.slice().sort((a, b) => collator.compare(String(a?.name ?? ''), String(b?.name ?? '')));
  list.innerHTML = sorted.slice(0, FIRST_ROWS).map(rowHTML).join('');
  const more = (from) => {
    if (draw !== drawing || from >= sorted.length) return;
    list.insertAdjacentHTML('beforeend', sorted.slice(from, from + ROWS_PER_SLICE).map(rowHTML).join(''));
    setTimeout(more, 0, from + ROWS_PER_SLICE);
  };
  setTimeout(more, 0, FIRST_ROWS);
}

// ---- the entry form ----------------------------------------------------------------------------

function showError(key) {
  formError.textContent = vnT(key);
  formError.classList.add('visible');
}

function closeForm() {
  form.classList.add('hidden');
  formError.classList.remove('visible');
}

export function showForm() {
  if (!form.classList.contains('hidden')) {
    closeForm();
    return;
  }
  nameField.value = '';
  numberField.value = '';
  formError.classList.remove('visible');
  form.classList.remove('hidden');
  setTimeout(() => nameField.focus(), FOCUS_DELAY_MS);
}

function save() {
  const name = nameField.value.trim();
  const number = numberField.value.trim();
  if (name === '') return showError('contacts.namereq');
  if (number === '') return showError('contacts.numreq');
  const book = readBook();
  book.push({ id: newId(idsOf(book)), name, number });
  writeBook(book);
  closeForm();
  render();
}

// ---- CSV import ----------------------------------------------------------------------------------

const HEADER_NUMBER = ['number', 'phone', 'ext', 'tel'];
const NUMBER_START = /^[+0-9*#]/;

const unquote = (column) => {
  let text = column.trim();
  if (text.startsWith('"')) text = text.slice(1);
  if (text.endsWith('"')) text = text.slice(0, -1);
  return text;
};

// Rows {name, number} of a CSV text: first column the name, second the number. Quotes do not
// protect commas; a first line naming both columns is a header; a lone column that looks like a
// number is the number; a row without a number is dropped.
export function parseCsv(text) {
  const rows = [];
  const lines = String(text).split('\n');
  for (let i = 0; i < lines.length; i += 1) {
    let line = lines[i];
    if (line.endsWith('\r')) line = line.slice(0, -1);
    line = line.trim();
    if (line === '') continue;
    const columns = line.split(',');
    let name = unquote(columns[0]);
    let number = columns.length > 1 ? unquote(columns[1]) : '';
    if (i === 0 && name.toLowerCase().includes('name')
        && HEADER_NUMBER.some((word) => number.toLowerCase().includes(word))) continue;
    if (number === '' && NUMBER_START.test(name)) {
      number = name;
      name = '';
    }
    if (number === '') continue;
    rows.push({ name: name || number, number });
  }
  return rows;
}

// A file picked by mistake: text files never hold a NUL character.
function importText(text) {
  if (text.includes('\0')) throw new Error('not a text file');
  const rows = parseCsv(text);
  const book = readBook();
  const added = merge(book, rows);
  writeBook(book);
  render();
  console.log('[contacts] CSV import: added', added, 'of', rows.length);
}

async function importFile() {
  const file = fileInput.files?.[0];
  if (!file) return;
  const reading = file.text();
  fileInput.value = '';
  let text;
  try {
    text = await reading;
  } catch {
    return;
  }
  try {
    importText(text);
  } catch (err) {
    console.warn('[contacts] CSV import failed:', errorText(err));
  }
}

// ---- Windows sync --------------------------------------------------------------------------------

async function syncWindows() {
  if (syncButton.disabled) return;
  const before = syncButton.textContent;
  syncButton.disabled = true;
  syncButton.textContent = BUSY;
  try {
    const found = await VN.syncWindowsContacts();
    const contacts = Array.isArray(found) ? found : [];
    const pairs = contacts
      .filter((c) => typeof c?.number === 'string' && c.number !== '')
      .map((c) => ({ name: c.name || c.number, number: c.number }));
    const book = readBook();
    const added = merge(book, pairs);
    writeBook(book);
    render();
    console.log('[contacts] Windows sync: added', added, 'of', contacts.length);
  } catch (err) {
    console.warn('[contacts] Windows sync failed:', errorText(err));
  } finally {
    syncButton.textContent = before;
    syncButton.disabled = false;
  }
}

// ---- deleting and calling ------------------------------------------------------------------------

function remove(id) {
  writeBook(readBook().filter((entry) => String(entry?.id) !== id));
  render();
}

list.addEventListener('click', (e) => {
  const del = e.target.closest('.contact-del');
  if (del) {
    remove(del.dataset.id);
    return;
  }
  const item = e.target.closest('.contact-item');
  if (!item) return;
  const address = sipAddress(item.dataset.number);
  if (address === null) return;
  VN.call(address).catch((err) => console.warn('[contacts] call failed:', errorText(err)));
});

byId('contacts-back').addEventListener('click', () => VNApp.show('dialpad'));
byId('contacts-add').addEventListener('click', showForm);
byId('contact-cancel').addEventListener('click', closeForm);
byId('contact-save').addEventListener('click', save);
byId('contacts-import').addEventListener('click', () => fileInput.click());
fileInput.addEventListener('change', importFile);
syncButton.addEventListener('click', syncWindows);
document.addEventListener('vn:load-contacts', render);

render();
