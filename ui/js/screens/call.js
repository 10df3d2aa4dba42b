// The two call screens: the active call (`screen-call`) and the incoming call (`screen-incoming`).
// Both are built once at load and then follow the `vn:call` events of the event hub; every call
// that ends is written to the history once.
import { byId, el, t, NO_NAME, partyName, sipAddress } from '../common.js';

const GLYPH = {
  mini: '\u2921',
  avatar: '\u{1F464}',
  mute: '\u{1F507}',
  unmute: '\u{1F508}',
  hold: '\u23F8\uFE0F',
  keypad: '\u{1F50A}',
  forward: '\u21AA',
  phone: '\u260F',
  decline: '\u2716',
};
const DTMF_KEYS = ['1', '2', '3', '4', '5', '6', '7', '8', '9', '*', '0', '#'];
const TICK_MS = 500;
const FORWARD_FAIL_MS = 2500;

function add(parent, ...children) {
  for (const child of children) parent.appendChild(child);
  return parent;
}

// A circular button over its caption.
function actionBlock(button, captionKey, captionText) {
  return add(el('div', { cls: 'call-action-wrap' }),
    button, el('span', { cls: 'call-action-label', i18n: captionKey, text: captionText }));
}

// "mm:ss", at least two digits each; minutes are not wrapped into hours.
function formatDuration(seconds) {
  const mm = String(Math.floor(seconds / 60)).padStart(2, '0');
  const ss = String(seconds % 60).padStart(2, '0');
  return `${mm}:${ss}`;
}

// The mute command; the bridge may not carry a wrapper for it.
function setMute(on) {
  return typeof VN.setMute === 'function' ? VN.setMute(on) : VN.invoke('cmd_set_mute', { on });
}

function buildCallScreen(root) {
  const stateText = el('span', { id: 'call-state-text', i18n: 'call.connecting', text: 'Connecting' });
  const badge = add(el('span', { id: 'call-state-badge', cls: 'status-badge busy' }),
    el('span', { cls: 'status-dot' }), stateText);
  const mini = el('button', { id: 'call-mini', cls: 'vn-back-btn', text: GLYPH.mini, title: 'Mini',
    attrs: { 'data-i18n-title': 'mini.button', type: 'button' } });
  const header = add(el('div', { cls: 'screen-header' }),
    el('span', { cls: 'screen-title', i18n: 'call.title', text: 'Active Call' }),
    add(el('div', { style: { display: 'flex', alignItems: 'center', gap: '10px' } }), badge, mini));

  const name = el('div', { id: 'call-name', cls: 'caller-name', text: NO_NAME });
  const timer = el('div', { id: 'call-timer', cls: 'call-timer', text: '00:00' });
  const party = add(el('div', { style: {
    display: 'flex', flexDirection: 'column', alignItems: 'center', gap: '14px', padding: '40px 20px 30px',
  } }), el('div', { id: 'call-avatar', cls: 'caller-avatar', text: GLYPH.avatar }), name, timer);

  const circle = (id, glyph, title) => el('button', {
    id, cls: 'vn-btn vn-btn-muted vn-btn-circle', text: glyph, title, attrs: { type: 'button' },
  });
  const mute = circle('call-mute', GLYPH.mute, 'Mute');
  const hold = circle('call-hold', GLYPH.hold, 'Hold');
  const keypadToggle = circle('call-dtmf-toggle', GLYPH.keypad, 'Keypad');
  const forward = circle('call-forward', GLYPH.forward, 'Forward');
  const actions = add(el('div', { cls: 'call-actions' }),
    actionBlock(mute, 'call.mute', 'Mute'),
    actionBlock(hold, 'call.hold', 'Hold'),
    actionBlock(keypadToggle, 'call.keypad', 'Keypad'),
    actionBlock(forward, 'call.forward', 'Forward'));

  const grid = el('div', { cls: 'dtmf-grid' });
  for (const digit of DTMF_KEYS) {
    add(grid, el('button', { cls: 'dtmf-key', text: digit, attrs: { 'data-digit': digit, type: 'button' } }));
  }
  const panel = add(el('div', { id: 'dtmf-panel', cls: 'dtmf-panel' }), grid);

  const hangup = el('button', { id: 'call-hangup', cls: 'vn-btn vn-btn-red vn-btn-circle call-hangup-btn',
    text: GLYPH.phone, title: 'Hang up', attrs: { type: 'button' } });

  add(root, header, party, actions, panel, el('div', { style: { flex: '1' } }),
    add(el('div', { cls: 'call-hangup-wrap' }), hangup));
  return { stateText, badge, mini, name, timer, mute, hold, keypadToggle, forward, grid, panel, hangup };
}

function buildIncomingScreen(root) {
  const round = (id, cls, glyph, size, glyphPx, title) => el('button', {
    id, cls: `vn-btn ${cls} vn-btn-circle`, text: glyph, title, attrs: { type: 'button' },
    style: { width: `${size}px`, height: `${size}px`, fontSize: `${glyphPx}px` },
  });
  const name = el('div', { id: 'incoming-name', cls: 'caller-name', i18n: 'incoming.unknown', text: 'Unknown' });
  const decline = round('incoming-decline', 'vn-btn-red', GLYPH.decline, 64, 26);
  const forward = round('incoming-forward', 'vn-btn-muted', GLYPH.forward, 54, 22, 'Forward');
  const accept = round('incoming-accept', 'vn-btn-green', GLYPH.phone, 64, 22);

  add(root,
    add(el('div', { style: {
      flex: '1', display: 'flex', flexDirection: 'column', alignItems: 'center', justifyContent: 'center', gap: '18px',
    } }),
    el('div', { id: 'incoming-avatar', cls: 'caller-avatar large', text: GLYPH.avatar }),
    name,
    el('div', { cls: 'caller-label', i18n: 'incoming.label', text: 'Incoming call' })),
    add(el('div', { cls: 'incoming-actions', style: { gap: '28px', paddingBottom: '40px' } }),
      actionBlock(decline, 'incoming.decline', 'Decline'),
      actionBlock(forward, 'call.forward', 'Forward'),
      actionBlock(accept, 'incoming.accept', 'Accept')));
  return { name, decline, forward, accept };
}

const ui = buildCallScreen(byId('screen-call'));
const inc = buildIncomingScreen(byId('screen-incoming'));

// The current call as this screen knows it.
const call = {
  remote: '',
  direction: 'out',
  seconds: 0,
  // performance.now() at the call's first "connected", or null before it: a later "connected"
  // (after a resume or a session refresh) goes on counting from there.
  startedAt: null,
  ticker: null,
  muted: false,
  muting: false,
  onHold: false,
  keypadOpen: false,
  // Counts calls, so that a mute or hold answer arriving after its call ended is not applied.
  generation: 0,
};

function setBadge(kind, key) {
  ui.badge.className = `status-badge ${kind}`;
  ui.stateText.textContent = t(key);
}

function stopCounting() {
  if (call.ticker !== null) clearInterval(call.ticker);
  call.ticker = null;
}

// Counts on a monotonic clock, so that a change of the wall clock does not change the duration.
function startCounting() {
  if (call.startedAt !== null) return;
  call.seconds = 0;
  call.startedAt = performance.now();
  ui.timer.textContent = formatDuration(0);
  call.ticker = setInterval(() => {
    call.seconds = Math.floor((performance.now() - call.startedAt) / 1000);
    ui.timer.textContent = formatDuration(call.seconds);
  }, TICK_MS);
}

// Writes the call to the history once: the remote is forgotten as soon as it has been written.
function endCall() {
  if (!call.remote) return;
  VN.logCall(call.remote, call.seconds, call.direction).catch(() => {});
  call.remote = '';
}

function renderMute() {
  ui.mute.classList.toggle('active', call.muted);
  ui.mute.textContent = call.muted ? GLYPH.unmute : GLYPH.mute;
  ui.mute.title = t(call.muted ? 'call.unmute' : 'call.mute');
}

function renderHold() {
  ui.hold.classList.toggle('active', call.onHold);
  ui.hold.title = t(call.onHold ? 'call.resume' : 'call.hold');
}

function renderKeypad() {
  ui.panel.classList.toggle('open', call.keypadOpen);
  ui.keypadToggle.classList.toggle('active', call.keypadOpen);
}

function resetScreen() {
  // A call that ended muted must not leave the microphone closed for the next one.
  if (call.muted || call.muting) {
    setMute(false).catch((err) => console.warn('[call] mute error:', err));
  }
  call.generation += 1;
  call.muted = false;
  call.muting = false;
  call.onHold = false;
  call.keypadOpen = false;
  renderMute();
  renderHold();
  renderKeypad();
  call.seconds = 0;
  call.startedAt = null;
  call.direction = 'out';
  ui.timer.textContent = formatDuration(0);
  ui.name.textContent = NO_NAME;
  setBadge('busy', 'call.connecting');
}

// The states of a living call: the direction they tell (none: unchanged) and the badge they show
// (none: unchanged).
const LIVE_STATES = new Map([
  ['calling', { direction: 'out', badge: ['busy', 'call.calling'] }],
  ['ringing', { direction: 'out', badge: ['ok', 'call.ringing'] }],
  ['connected', { badge: ['ok', 'call.connected'] }],
  ['incoming', { direction: 'in' }],
]);

function onCallEvent(detail) {
  if (detail.state === 'released') {
    stopCounting();
    endCall();
    resetScreen();
    return;
  }
  const live = LIVE_STATES.get(detail.state);
  if (!live) return;
  ui.name.textContent = partyName(detail);
  call.remote = detail.remote ?? '';
  if (live.direction) call.direction = live.direction;
  if (live.badge) setBadge(...live.badge);
  if (detail.state === 'connected') startCounting();
  if (detail.state === 'incoming') inc.name.textContent = partyName(detail, t('incoming.unknown'));
}

document.addEventListener('vn:call', (e) => onCallEvent(e.detail ?? {}));

ui.mute.addEventListener('click', () => {
  if (call.muting) return;
  const on = !call.muted;
  const generation = call.generation;
  call.muting = true;
  setMute(on).then(() => {
    if (generation !== call.generation) return;
    call.muted = on;
    renderMute();
  }, (err) => {
    console.warn('[call] mute error:', err);
  }).finally(() => {
    if (generation === call.generation) call.muting = false;
  });
});

ui.hold.addEventListener('click', () => {
  call.onHold = !call.onHold;
  renderHold();
  const held = call.onHold;
  const generation = call.generation;
  (held ? VN.hold() : VN.resume()).catch((err) => {
    console.warn('[call] hold/resume error:', err);
    if (generation !== call.generation) return;
    call.onHold = !held;
    renderHold();
  });
});

ui.keypadToggle.addEventListener('click', () => {
  call.keypadOpen = !call.keypadOpen;
  renderKeypad();
});

ui.grid.addEventListener('click', (e) => {
  const key = e.target.closest('.dtmf-key');
  if (!key) return;
  const digit = key.getAttribute('data-digit');
  VNApp.playDtmf(digit);
  VN.sendDtmf(digit).catch((err) => console.warn('[call] sendDtmf error:', err));
});

// A failed forward shows its notice for a while, then the text from before the forward. A second
// failure within that time keeps the text from before the first one.
let forwardRestore = null;

ui.forward.addEventListener('click', async () => {
  const entry = await VNApp.askNumber('call.forwardto', 'call.forwardph');
  if (entry === null) return;
  const target = sipAddress(entry);
  const before = forwardRestore ? forwardRestore.text : ui.stateText.textContent;
  try {
    await VN.transfer(target);
    setBadge('busy', 'call.forwarding');
  } catch (err) {
    console.warn('[call] transfer error:', err);
    if (forwardRestore) clearTimeout(forwardRestore.timer);
    ui.stateText.textContent = t('call.forwardfail');
    forwardRestore = {
      text: before,
      timer: setTimeout(() => {
        ui.stateText.textContent = before;
        forwardRestore = null;
      }, FORWARD_FAIL_MS),
    };
  }
});

ui.mini.addEventListener('click', () => VNApp.enterMini());

ui.hangup.addEventListener('click', () => {
  stopCounting();
  endCall();
  VN.hangup().catch((err) => {
    console.warn('[call] hangup error:', err);
    VNApp.show('dialpad');
  });
});

inc.accept.addEventListener('click', () => {
  VNApp.stopRingtone();
  VN.accept().catch((err) => console.warn('[incoming] accept error:', err));
});

inc.decline.addEventListener('click', () => {
  VNApp.stopRingtone();
  VN.hangup().catch((err) => {
    console.warn('[incoming] hangup error:', err);
    VNApp.show('dialpad');
  });
});

inc.forward.addEventListener('click', async () => {
  const entry = await VNApp.askNumber('call.forwardto', 'call.forwardph');
  if (entry === null) return;
  try {
    await VN.redirect(sipAddress(entry));
    VNApp.stopRingtone();
  } catch (err) {
    console.warn('[incoming] redirect error:', err);
  }
});
