// Helpers that several page scripts share: element lookup and building, catalogue texts, the
// registration state as a badge shows it, the name shown for a call, plain-text escaping, SIP
// addresses from typed numbers, failure texts and the language buttons. Nothing here keeps state
// or listens to events.

export const byId = (id) => document.getElementById(id);

// Element with classes, attributes and plain text; `i18n` is the catalogue key of its text.
export function el(tag, { id, cls, text, i18n, title, attrs, style } = {}) {
  const node = document.createElement(tag);
  if (id) node.id = id;
  if (cls) node.className = cls;
  if (text !== undefined) node.textContent = text;
  if (i18n) node.setAttribute('data-i18n', i18n);
  if (title !== undefined) node.title = title;
  for (const [k, v] of Object.entries(attrs ?? {})) node.setAttribute(k, v);
  if (style) Object.assign(node.style, style);
  return node;
}

// The catalogue text of `key`; the key itself while the language functions are missing.
export const t = (key, vars) => (typeof window.vnT === 'function' ? window.vnT(key, vars) : key);

// Registration state and failure cause -> state class and text key, as the keypad's badge and the
// compact bar's dot show it. A network failure is the phone offline, not a failed account: the
// engine signs in again by itself; a server whose identity could not be verified is told as such.
// Any other state shows the plain element and offline.
const REGISTRATION_VIEW = new Map([
  ['ok', ['ok', 'status.registered']],
  ['progress', ['busy', 'status.connecting']],
  ['failed', ['fail', 'status.failed']],
]);
const OFFLINE_VIEW = [null, 'status.offline'];
const FAILURE_VIEW = new Map([
  ['network', OFFLINE_VIEW],
  ['untrusted', ['fail', 'status.untrusted']],
]);
export const registrationView = (state, cause) => (state === 'failed' && FAILURE_VIEW.has(cause)
  ? FAILURE_VIEW.get(cause)
  : REGISTRATION_VIEW.get(state) ?? OFFLINE_VIEW);

// The far end of a call record as the screens name it: its display name, else its address.
export const NO_NAME = '\u2014';
export const partyName = (call, fallback = NO_NAME) => call.display || call.remote || fallback;

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };
export const escapeHTML = (text) => String(text).replace(/[&<>"]/g, (c) => ESCAPES[c]);

// The SIP address of a typed number or address: one that begins with "sip:" is kept, one with an
// "@" gets the scheme, a bare number gets the scheme and the signed-in domain. Null when empty.
export function sipAddress(entry) {
  const text = String(entry ?? '').trim();
  if (text === '') return null;
  if (text.startsWith('sip:')) return text;
  if (text.includes('@')) return `sip:${text}`;
  return `sip:${text}@${window._vnDomain ?? ''}`;
}

// A promise whose failure does not matter.
export const ignore = (promise) => { Promise.resolve(promise).catch(() => {}); };

// The text of a failure: a command rejects with its plain error text, a page error has a message.
export const errorText = (err) => (err instanceof Error ? err.message : String(err));

// One button per page language into `row`, in the list's order (class `lang-btn`, `data-lang` the
// code, the label as text). A click sets the language, then calls `picked` with the button.
export function langButtons(row, picked) {
  for (const { code, label } of window.VN_LANGS) {
    const button = el('button', { cls: 'lang-btn', text: label, attrs: { type: 'button', 'data-lang': code } });
    button.addEventListener('click', () => {
      vnSetLang(code);
      picked(button);
    });
    row.appendChild(button);
  }
}

// Marks the button of the current language in a row of language buttons.
export function markCurrentLang(row) {
  const current = vnGetLang();
  for (const button of row.children) button.classList.toggle('active', button.dataset.lang === current);
}
