// Keypad screen: registration badge, number entry from the keys and the keyboard, calls and the
// voicemail call, and the page's bottom navigation.
import { byId, el, registrationView } from '../common.js';

const screen = byId('screen-dialpad');

const KEYS = [
  ['1', ''], ['2', 'ABC'], ['3', 'DEF'],
  ['4', 'GHI'], ['5', 'JKL'], ['6', 'MNO'],
  ['7', 'PQRS'], ['8', 'TUV'], ['9', 'WXYZ'],
  ['*', ''], ['0', '+'], ['#', ''],
];
const DIGITS = new Set(KEYS.map(([digit]) => digit));

const BAD_ADDRESS_MS = 3000;

screen.innerHTML = `
  <div class="screen-header">
    <div class="vn-logo">varnok<span>phone</span></div>
    <div style="display:flex;align-items:center;gap:6px">
      <div class="status-badge" id="dp-status"><span class="status-dot"></span><span id="dp-status-text" data-i18n="status.offline">Offline</span></div>
      <button class="vn-back-btn" id="dp-mini" type="button" title="Mini" data-i18n-title="mini.button">&#x2921;</button>
    </div>
  </div>
  <div class="dialpad-number-wrap">
    <button class="dialpad-backspace" id="dp-voicemail" type="button" title="Voicemail" data-i18n-title="dialpad.voicemail">&#x1F4FC;</button>
    <input class="dialpad-number" id="dp-number" type="tel" readonly placeholder="Enter number" data-i18n-ph="dialpad.ph"
      autocomplete="off" spellcheck="false">
    <button class="dialpad-backspace" id="dp-backspace" type="button" title="Backspace">&#x232B;</button>
  </div>
  <div class="dialpad-grid"></div>
  <div class="dialpad-call-btn">
    <button class="vn-btn vn-btn-primary" id="dp-call" type="button">&#x260F;&nbsp;<span data-i18n="dialpad.call">Call</span></button>
  </div>
  <div class="bottom-nav">
    <button class="nav-btn active" id="nav-dialpad" type="button"><span class="nav-icon">&#x2316;</span><span data-i18n="nav.dialpad">Keypad</span></button>
    <button class="nav-btn" id="nav-history" type="button"><span class="nav-icon">&#x1F4CB;</span><span data-i18n="nav.history">History</span></button>
    <button class="nav-btn" id="nav-contacts" type="button"><span class="nav-icon">&#x1F465;</span><span data-i18n="nav.contacts">Contacts</span></button>
    <button class="nav-btn" id="nav-settings" type="button"><span class="nav-icon">&#x2699;&#xFE0F;</span><span data-i18n="nav.settings">Settings</span></button>
  </div>`;

const badge = byId('dp-status');
const badgeText = byId('dp-status-text');
const number = byId('dp-number');
const callButton = byId('dp-call');
const grid = screen.querySelector('.dialpad-grid');

for (const [digit, letters] of KEYS) {
  const key = el('button', { cls: 'dial-key', attrs: { type: 'button', 'data-digit': digit } });
  key.appendChild(el('span', { cls: 'main', text: digit }));
  if (letters) key.appendChild(el('span', { cls: 'sub', text: letters }));
  key.addEventListener('click', () => {
    number.value += digit;
    VNApp.playDtmf(digit);
  });
  grid.appendChild(key);
}

// What the badge shows, as its state class and the catalogue key of its text, so that a language
// change can show the same in the new language.
let shown = { cls: null, key: 'status.offline' };

function showBadge(view) {
  shown = view;
  badge.className = 'status-badge';
  if (view.cls) badge.classList.add(view.cls);
  badgeText.textContent = vnT(view.key);
}

function showState(state, cause) {
  const [cls, key] = registrationView(state, cause);
  showBadge({ cls, key });
}

// The badge of the page's present registration state.
const showCurrentState = () => showState(VNApp.registrationState, VNApp.registrationCause);

const removeLast = () => { number.value = number.value.slice(0, -1); };
const backspace = byId('dp-backspace');
backspace.addEventListener('click', removeLast);
backspace.addEventListener('dblclick', () => { number.value = ''; });

// Shows a call failure on the badge for a while, then the registration state as it is then. A
// failure during the flash starts the while again; a registration change during it waits for its end.
let flashTimer = null;

function flashFailure(err) {
  clearTimeout(flashTimer);
  showBadge({ cls: 'fail', key: String(err).includes('Invalid SIP') ? 'dialpad.badaddr' : 'dialpad.callfailed' });
  flashTimer = setTimeout(() => {
    flashTimer = null;
    showCurrentState();
  }, BAD_ADDRESS_MS);
}

const domain = () => window._vnDomain ?? '';

callButton.addEventListener('click', async () => {
  if (number.value === '') return;
  try {
    await VN.call(`sip:${number.value}@${domain()}`);
  } catch (err) {
    console.error('[dialpad] call failed:', err);
    flashFailure(err);
  }
});

byId('dp-voicemail').addEventListener('click', () => {
  VN.call(`sip:*97@${domain()}`).catch((err) => console.warn('[dialpad] voicemail dial failed:', err));
});

// Keyboard entry, wherever the focus is, while the keypad is the screen shown: digits and
// Backspace edit the number. Enter presses Call where the focus has no Enter of its own to give (the
// number field, the page) or where its own would be wrong (a key would add its digit again, the Call
// button would be pressed twice); any other focused control does its own action. A held key's
// repeats and keys that go to an input method's composition are left alone.
const callsOnEnter = (target) => target === document.body || target === number || target === callButton
  || grid.contains(target);

document.addEventListener('keydown', (e) => {
  if (screen.classList.contains('hidden') || e.repeat || e.isComposing) return;
  if (DIGITS.has(e.key)) number.value += e.key;
  else if (e.key === 'Backspace') removeLast();
  else if (e.key === 'Enter' && callsOnEnter(e.target)) {
    e.preventDefault();
    callButton.click();
  }
});

for (const name of ['history', 'contacts', 'settings']) {
  byId(`nav-${name}`).addEventListener('click', () => {
    VNApp.show(name);
    document.dispatchEvent(new CustomEvent(`vn:load-${name}`));
  });
}
byId('dp-mini').addEventListener('click', () => VNApp.enterMini());

// The start-up re-labelling (at content-loaded) and every language change reset the badge text to
// its markup key's; show the page's state again after them.
showCurrentState();
document.addEventListener('DOMContentLoaded', showCurrentState);
document.addEventListener('vn:lang', () => showBadge(shown));
document.addEventListener('vn:registration', (e) => {
  if (flashTimer === null) showState(e.detail?.state, e.detail?.cause);
  const typed = byId('login-domain')?.value.trim();
  if (typed) window._vnDomain = typed;
});
