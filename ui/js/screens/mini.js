// Compact bar: the registration state while idle; during a call the peer's name, the call's state
// and a hang-up button. It follows the page events whether shown or not, so that it is current
// whenever compact mode starts.
import { byId, ignore, partyName, registrationView } from '../common.js';

const screen = byId('screen-mini');

const IDLE_NAME = 'VARNOK';
const DOT_STATES = ['ok', 'busy', 'fail'];

// Call state -> text key; any other state reads as connecting.
const CALL_TEXT = new Map([
  ['connected', 'call.connected'],
  ['ringing', 'call.ringing'],
  ['calling', 'call.calling'],
  ['incoming', 'call.incoming'],
]);

screen.innerHTML = `
  <div class="mini-bar">
    <div class="mini-dot" id="mini-dot"></div>
    <div class="mini-info" id="mini-info">
      <div class="mini-name" id="mini-name" dir="auto">${IDLE_NAME}</div>
      <div class="mini-sub" id="mini-sub" data-i18n="status.offline">Offline</div>
    </div>
    <button class="mini-btn mini-hangup hidden" id="mini-hangup" type="button" title="Hang up">&#x260F;</button>
    <button class="mini-btn" id="mini-expand" type="button" title="Expand" data-i18n-title="mini.expand">&#x2922;</button>
  </div>`;

const dot = byId('mini-dot');
const nameLine = byId('mini-name');
const stateLine = byId('mini-sub');
const hangup = byId('mini-hangup');

function setDot(cls) {
  dot.classList.remove(...DOT_STATES);
  if (cls) dot.classList.add(cls);
}

function setStatus(state, cause) {
  const [cls, key] = registrationView(state, cause);
  setDot(cls);
  stateLine.textContent = vnT(key);
}

// The dot is reset to `ok` alone, so that a registration shown as busy or failed before the call
// does not colour the dot during it.
function showCall(call) {
  nameLine.textContent = partyName(call);
  hangup.classList.remove('hidden');
  setDot('ok');
  stateLine.textContent = vnT(CALL_TEXT.get(call.state) ?? 'call.connecting');
}

function showIdle() {
  hangup.classList.add('hidden');
  nameLine.textContent = IDLE_NAME;
  setStatus(VNApp.registrationState, VNApp.registrationCause);
}

// The view of the page's present state: the active call, else idle.
function showCurrent() {
  if (VNApp.activeCall) showCall(VNApp.activeCall);
  else showIdle();
}

document.addEventListener('vn:registration', (e) => {
  if (!VNApp.activeCall) setStatus(e.detail?.state, e.detail?.cause);
});
document.addEventListener('vn:call', (e) => {
  if (e.detail.state === 'released') showIdle();
  else showCall(e.detail);
});
document.addEventListener('vn:mini', (e) => {
  if (e.detail?.on === true) showCurrent();
});

// The bar changes only when the call's end arrives as an event.
hangup.addEventListener('click', () => ignore(VN.hangup()));
byId('mini-expand').addEventListener('click', () => VNApp.exitMini());

// The start-up re-labelling (at content-loaded) and every language change reset the state line to
// its markup key's text; show the page's present state again after them.
setStatus(VNApp.registrationState, VNApp.registrationCause);
document.addEventListener('DOMContentLoaded', showCurrent);
document.addEventListener('vn:lang', showCurrent);
