// The application object `VNApp`: the screen router, the hub that turns "linphone:event" into
// page state, page events and navigation, the boot sign-in, the update check and its banner, the
// ask-number dialog, compact mode, and the tones (all synthesised with Web Audio).
import { byId, el, ignore, t } from './common.js';

const SCREENS = ['login', 'dialpad', 'call', 'incoming', 'history', 'contacts', 'settings', 'mini'];
const UPDATE_CHECK_DELAY_MS = 60000;
const FOCUS_DELAY_MS = 30;

const fire = (name, detail) => document.dispatchEvent(new CustomEvent(name, { detail }));
const root = document.documentElement;
const appRoot = () => byId('app');
const screenEl = (name) => byId(`screen-${name}`);
const isShown = (name) => {
  const container = screenEl(name);
  return !!container && !container.classList.contains('hidden');
};
const visibleScreen = () => SCREENS.find(isShown) ?? null;
const inMini = () => root.classList.contains('mini');

const VNApp = {
  registrationState: 'none',
  // Why the last "failed" failed: "refused" (the registrar refused the credentials), "untrusted"
  // (the server's identity could not be verified) or "network" (it could not be reached); the
  // engine tries again but after a refusal. Empty for every other state.
  registrationCause: '',
  // Whether "ok" was reached since the last Connect, or the phone started with the saved account:
  // a signed-in phone that loses the network keeps its screen, and only a refusal asks to sign in.
  signedIn: false,
  activeCall: null,
  _prevScreen: 'dialpad',
};
window.VNApp = VNApp;

// ---- router ----------------------------------------------------------------------------------

VNApp.show = (name) => {
  if (!SCREENS.includes(name)) return;
  for (const s of SCREENS) screenEl(s)?.classList.toggle('hidden', s !== name);
};

// Navigation by the hub and the boot. In compact mode the bar stays (it follows calls and the
// registration by itself): the screen the page would have shown becomes the one that leaving
// compact mode returns to, and the hub's rules test that screen in place of the bar. So expanding
// shows the call during a call, the keypad after it, and the sign-in form after a failed
// registration. The incoming-call screen is the exception: the bar has no answer button, so an
// incoming call leaves compact mode (normal size, the user's on-top choice) and shows it.
const currentScreen = () => (inMini() ? VNApp._prevScreen : visibleScreen());
function navigate(name) {
  if (!inMini()) return VNApp.show(name);
  if (name === 'incoming') {
    VNApp.exitMini();
    return VNApp.show(name);
  }
  VNApp._prevScreen = name;
}

// ---- event hub -------------------------------------------------------------------------------

const lower = (v) => (v == null ? '' : String(v).toLowerCase());

const REGISTRATION = {
  ok: 'ok', registered: 'ok',
  failed: 'failed', error: 'failed',
  progress: 'progress', in_progress: 'progress',
  cleared: 'none', none: 'none',
};

// A failure without a cause, or with one the page does not know, counts as a refusal.
const RETRIED_CAUSES = ['network', 'untrusted'];
const failureCause = (payload) => {
  const cause = lower(payload.cause);
  return RETRIED_CAUSES.includes(cause) ? cause : 'refused';
};

// Whether the registration asks the user to sign in: the credentials were refused, or a Connect
// (or a token sign-in) failed before it ever reached "ok".
const needsSignIn = () => VNApp.registrationState === 'failed'
  && (VNApp.registrationCause === 'refused' || !VNApp.signedIn);

// While a call exists no registration event changes the screen: the user must be able to end it.
// The badge and the compact bar follow the state, and the call's end shows the sign-in form when
// the registration asks for it.
function onRegistration(payload) {
  const raw = lower(payload.state);
  const state = Object.hasOwn(REGISTRATION, raw) ? REGISTRATION[raw] : raw;
  const cause = state === 'failed' ? failureCause(payload) : '';
  VNApp.registrationState = state;
  VNApp.registrationCause = cause;
  if (state === 'ok') VNApp.signedIn = true;
  fire('vn:registration', { state, cause, raw: payload });
  if (VNApp.activeCall) return;
  const current = currentScreen();
  if (state === 'ok' && (current === null || current === 'login')) navigate('dialpad');
  else if (needsSignIn() && current !== 'login') navigate('login');
}

// [state texts, activeCall state, tones, screen]; "released" ends the call.
const CALL_ROWS = [
  [['outgoing_init', 'outgoing_progress'], 'calling', () => {}, 'call'],
  [['outgoing_ringing'], 'ringing', () => VNApp.startRingback(), 'call'],
  [['incoming', 'incomingcall'], 'incoming', () => VNApp.startRingtone(), 'incoming'],
  [['connected', 'running', 'streamsrunning'], 'connected', stopCallTones, 'call'],
  [['released', 'error', 'end'], 'released', stopCallTones, 'dialpad'],
];

function stopCallTones() {
  VNApp.stopRingtone();
  VNApp.stopRingback();
}

function onCall(payload) {
  const row = CALL_ROWS.find(([names]) => names.includes(lower(payload.state)));
  if (!row) return;
  const [, state, tones, screen] = row;
  const remote = payload.remote == null ? '' : String(payload.remote);
  const display = payload.remote_display ? String(payload.remote_display) : remote;
  if (state === 'released') {
    const ended = VNApp.activeCall?.remote ?? '';
    VNApp.activeCall = null;
    fire('vn:call', { state, remote: ended });
  } else {
    VNApp.activeCall = { remote, display, state };
    fire('vn:call', { ...VNApp.activeCall });
  }
  tones();
  navigate(screen === 'dialpad' && needsSignIn() ? 'login' : screen);
}

function onLinphoneEvent(record) {
  const payload = record?.payload;
  if (payload == null) return;
  if (payload.type === 'RegistrationState') onRegistration(payload);
  else if (payload.type === 'CallState') onCall(payload);
}

// ---- boot ------------------------------------------------------------------------------------

const isComplete = (a) =>
  !!a && typeof a === 'object' && [a.domain, a.extension, a.password].every((v) => typeof v === 'string' && v !== '');

async function signInWithToken(token) {
  try {
    const account = await VN.handleToken(token);
    if (!isComplete(account)) return false;
    window._vnDomain = account.domain;
    await VN.register(account.domain, account.extension, account.password);
    return true;
  } catch (err) {
    console.warn('[VN boot] token handling failed:', err);
    return false;
  }
}

async function signInWithSavedAccount() {
  try {
    const account = await VN.loadCredentials();
    if (!isComplete(account)) return false;
    window._vnDomain = account.domain;
    VNApp.registrationState = 'progress';
    VNApp.signedIn = true;
    await VN.register(account.domain, account.extension, account.password);
    return true;
  } catch (err) {
    VNApp.signedIn = false;
    console.warn('[VN boot] loadCredentials failed:', err);
    return false;
  }
}

async function boot() {
  try {
    const token = new URLSearchParams(location.search).get('token');
    if ((token && (await signInWithToken(token))) || (await signInWithSavedAccount())) {
      navigate('dialpad');
      return;
    }
    navigate('login');
  } catch (err) {
    console.error('[VN boot] fatal:', err);
    VNApp.show('login');
  }
}

// ---- update check and banner -----------------------------------------------------------------

VNApp.showUpdateBanner = (info) => {
  if (byId('vn-update-banner')) return;
  const banner = el('div', { id: 'vn-update-banner', cls: 'vn-update-banner' });
  const text = el('span', { cls: 'vn-ub-text', text: `${t('settings.updateavail')}: v${info?.latest}` });
  const install = el('button', { cls: 'vn-ub-go', text: t('settings.install'), attrs: { type: 'button' } });
  const close = el('button', { cls: 'vn-ub-x', text: '\u2715', title: 'Dismiss', attrs: { type: 'button' } });
  banner.append(text, install, close);
  close.addEventListener('click', () => banner.remove());
  install.addEventListener('click', async () => {
    install.disabled = true;
    install.textContent = t('settings.installing');
    try {
      await VN.installUpdate();
    } catch (err) {
      install.disabled = false;
      install.textContent = t('settings.install');
      text.textContent = err?.message ? err.message : String(err);
    }
  });
  appRoot().append(banner);
};

async function checkForUpdate() {
  try {
    const info = await VN.checkUpdate();
    if (info?.available === true) VNApp.showUpdateBanner(info);
  } catch {
    // A failed check stays silent; the settings screen offers its own check.
  }
}

// ---- ask-number dialog -----------------------------------------------------------------------

let overlay = null;

function buildOverlay() {
  const o = el('div', { id: 'vn-overlay', cls: 'vn-overlay hidden' });
  const card = el('div', { cls: 'vn-overlay-card' });
  const title = el('div', { id: 'vn-ov-title', cls: 'vn-overlay-title' });
  const input = el('input', {
    id: 'vn-ov-input', cls: 'vn-input', attrs: { type: 'tel', inputmode: 'numeric', autocomplete: 'off', spellcheck: 'false' },
  });
  const actions = el('div', { cls: 'vn-overlay-actions' });
  const cancel = el('button', { id: 'vn-ov-cancel', cls: 'vn-btn vn-btn-muted', attrs: { type: 'button' } });
  const go = el('button', { id: 'vn-ov-go', cls: 'vn-btn vn-btn-primary', attrs: { type: 'button' }, style: { width: 'auto' } });
  actions.append(cancel, go);
  card.append(title, input, actions);
  o.append(card);
  appRoot().append(o);
  return { o, title, input, cancel, go };
}

VNApp.askNumber = (titleKey, phKey) => new Promise((resolve) => {
  overlay ??= buildOverlay();
  const { o, title, input, cancel, go } = overlay;
  title.textContent = t(titleKey || 'call.forwardto');
  input.placeholder = t(phKey || 'call.forwardph');
  input.value = '';
  go.textContent = t('call.forward');
  cancel.textContent = t('common.cancel');

  const finish = (value) => {
    o.classList.add('hidden');
    go.removeEventListener('click', onGo);
    cancel.removeEventListener('click', onCancel);
    o.removeEventListener('click', onOverlay);
    input.removeEventListener('keydown', onKey);
    resolve(value);
  };
  const onGo = () => finish(input.value.trim() || null);
  const onCancel = () => finish(null);
  const onOverlay = (e) => { if (e.target === o) finish(null); };
  const onKey = (e) => {
    if (e.key === 'Enter') onGo();
    else if (e.key === 'Escape') onCancel();
  };
  go.addEventListener('click', onGo);
  cancel.addEventListener('click', onCancel);
  o.addEventListener('click', onOverlay);
  input.addEventListener('keydown', onKey);

  o.classList.remove('hidden');
  setTimeout(() => { try { input.focus(); } catch { /* focus is a convenience */ } }, FOCUS_DELAY_MS);
});

// ---- compact mode ----------------------------------------------------------------------------

const windowCommand = (fn) => { try { ignore(fn()); } catch { /* the page side goes on */ } };

VNApp.enterMini = () => {
  VNApp._prevScreen = SCREENS.find((s) => s !== 'mini' && isShown(s)) ?? 'dialpad';
  root.classList.add('mini');
  windowCommand(() => VN.setMini(true));
  windowCommand(() => VN.setAlwaysOnTop(true));
  VNApp.show('mini');
  fire('vn:mini', { on: true });
};

VNApp.exitMini = () => {
  root.classList.remove('mini');
  windowCommand(() => VN.setMini(false));
  windowCommand(() => VN.setAlwaysOnTop(window._vnAlwaysOnTop === true));
  VNApp.show(VNApp._prevScreen || 'dialpad');
  fire('vn:mini', { on: false });
};

// ---- tones -----------------------------------------------------------------------------------

const VN_RINGTONES = {
  classic: { label: 'Classic', steps: [{ f: [440, 480], d: 2000 }], loopGap: 4000 },
  pulse: {
    label: 'Pulse',
    steps: [{ f: [880], d: 150, g: 110 }, { f: [880], d: 150, g: 110 }, { f: [880], d: 150, g: 110 }, { f: [880], d: 150 }],
    loopGap: 1500,
  },
  chime: {
    label: 'Chime',
    steps: [{ f: [523.25], d: 170, g: 24 }, { f: [659.25], d: 170, g: 24 }, { f: [783.99], d: 170, g: 24 }, { f: [1046.5], d: 320 }],
    loopGap: 2200,
  },
  trill: {
    label: 'Trill',
    steps: [
      { f: [660], d: 95, g: 55 }, { f: [990], d: 95, g: 55 }, { f: [660], d: 95, g: 55 },
      { f: [990], d: 95, g: 55 }, { f: [660], d: 95, g: 55 }, { f: [990], d: 95 },
    ],
    loopGap: 1600,
  },
  soft: { label: 'Soft', steps: [{ f: [587.33], d: 430, g: 120 }, { f: [440], d: 430 }], loopGap: 2600 },
};
window.VN_RINGTONES = VN_RINGTONES;

// ITU-T Q.23 key pairs: [row, column] in hertz.
const _DTMF = {
  1: [697, 1209], 2: [697, 1336], 3: [697, 1477],
  4: [770, 1209], 5: [770, 1336], 6: [770, 1477],
  7: [852, 1209], 8: [852, 1336], 9: [852, 1477],
  '*': [941, 1209], 0: [941, 1336], '#': [941, 1477],
};

const RING_PEAK = 0.15;
const RING_RISE_S = 0.012;
const RING_FALL_S = 0.05;
const STEP_CLEANUP_MS = 60;
const RINGBACK = { hz: 425, gain: 0.12, onMs: 1500, offMs: 3000 };
const DTMF_GAIN = 0.16;
const DTMF_MS = 110;
// The audio context is suspended once nothing has sounded for AUDIO_LINGER_MS, so an idle phone
// renders nothing and its output stream stops; a tone after that waits for the resume, at most
// RESUME_WAIT_MS (a tone scheduled on a still suspended context starts when its clock moves on).
const AUDIO_LINGER_MS = 3000;
const RESUME_WAIT_MS = 250;
// A tone's voices are freed once the audio clock has passed its end, looked at every
// CLOCK_LOOK_MS; a clock that stands frees them AUDIO_CLOCK_WAIT_MS after the tone should have ended.
const CLOCK_LOOK_MS = 20;
const CLOCK_SLACK_S = 0.001;  // the clocks' readings differ by their rounding
const AUDIO_CLOCK_WAIT_MS = 2000;

let _audioCtx = null;
let _ringtoneActive = false;
let _ringTimers = [];
let _ringNodes = [];
let _ringbackActive = false;
let _ringbackTimer = null;
let _ringbackBeep = null;
let _ringGeneration = 0;
let _ringbackGeneration = 0;
let _audioAsleep = false;
let _audioWaking = null;
let _lingerTimer = null;

const quietly = (fn) => { try { fn(); } catch { /* a tone that fails is simply not heard */ } };

function _getAudioCtx() {
  if (!_audioCtx) {
    const Ctx = window.AudioContext || window.webkitAudioContext;
    _audioCtx = new Ctx();
  }
  return _audioCtx;
}

// Runs play(ctx) once the audio context renders: at once when it does, else after its resume (or
// RESUME_WAIT_MS). Every tone starts through here, so its start is read from a running clock; a
// tone started on a clock that still stands ends on that clock too (freeWhenPlayed).
function whenAwake(play) {
  clearTimeout(_lingerTimer);
  _lingerTimer = null;
  const ctx = _getAudioCtx();
  if (!_audioWaking && !_audioAsleep && ctx.state === 'running') {
    play(ctx);
    return;
  }
  if (!_audioWaking) {
    _audioAsleep = false;
    const resumed = new Promise((resolve) => {
      setTimeout(resolve, RESUME_WAIT_MS);
      quietly(() => Promise.resolve(ctx.resume()).then(resolve, resolve));
    });
    _audioWaking = resumed.then(() => { _audioWaking = null; });
  }
  _audioWaking.then(() => {
    quietly(() => play(ctx));
    lingerThenSleep();
  });
}

function audioIdle() {
  return !_audioWaking && !_ringtoneActive && !_ringbackActive && _voices.every((v) => v.owner === null);
}

// Arms the suspend of an idle context; the next tone disarms it (whenAwake).
function lingerThenSleep() {
  if (!_audioCtx || _audioAsleep || !audioIdle()) return;
  clearTimeout(_lingerTimer);
  _lingerTimer = setTimeout(() => {
    _lingerTimer = null;
    if (_audioAsleep || !audioIdle()) return;
    _audioAsleep = true;
    quietly(() => ignore(_audioCtx.suspend()));
  }, AUDIO_LINGER_MS);
}

// Every tone sounds through voices: a voice is one sine oscillator into one gain node, made and
// started once and then reused, its gain connected to the output only while it sounds. The web
// view keeps part of every oscillator ever started for the life of the page, so a new oscillator
// per tone made the page grow with every call; an idle voice is silent and, disconnected, is not
// rendered. A voice belongs to one tone at a time (`owner`); quick key presses that overlap take
// voices of their own, so the pool grows to the most tones that ever sounded together.
const _voices = [];

function freeVoice(ctx) {
  let voice = _voices.find((v) => v.owner === null);
  if (!voice) {
    const gain = ctx.createGain();
    gain.gain.value = 0;
    const osc = ctx.createOscillator();
    osc.type = 'sine';
    osc.connect(gain);
    osc.start();
    voice = { osc, gain, owner: null };
    _voices.push(voice);
  }
  return voice;
}

// Silences the voices of one tone at once and frees them; a voice taken by another tone since is
// left alone.
function releaseVoices(sound) {
  for (const voice of sound.voices) {
    if (voice.owner !== sound) continue;
    quietly(() => {
      const t = _audioCtx.currentTime;
      voice.gain.gain.cancelScheduledValues(t);
      voice.gain.gain.setValueAtTime(0, t);
      voice.gain.disconnect();
    });
    voice.owner = null;
  }
  lingerThenSleep();
}

// Frees a tone's voices once the audio clock has passed `end`, looked at first after firstMs: a
// clock that runs behind the page's (a resume still under way, a loaded machine) still plays the
// tone whole. Returns the first look's timer.
function freeWhenPlayed(sound, ctx, end, firstMs, freed = () => {}) {
  const giveUp = performance.now() + firstMs + AUDIO_CLOCK_WAIT_MS;
  const look = () => {
    if (ctx.currentTime + CLOCK_SLACK_S < end && performance.now() < giveUp) {
      setTimeout(look, CLOCK_LOOK_MS);
      return;
    }
    releaseVoices(sound);
    freed();
  };
  return setTimeout(look, firstMs);
}

// A tone of the given frequencies from the audio clock's time t, each voice at gainValue.
function tone(ctx, frequencies, gainValue, t) {
  clearTimeout(_lingerTimer);
  _lingerTimer = null;
  const made = { voices: [] };
  try {
    for (const f of frequencies) {
      const voice = freeVoice(ctx);
      voice.owner = made;
      made.voices.push(voice);
      voice.osc.frequency.setValueAtTime(f, t);
      voice.gain.gain.cancelScheduledValues(t);
      voice.gain.gain.setValueAtTime(gainValue, t);
      voice.gain.connect(ctx.destination);
    }
  } catch (err) {
    releaseVoices(made);
    throw err;
  }
  return made;
}

function _vnSelectedRingtone() {
  let key = window._vnRingtone;
  if (!key) {
    try { key = localStorage.getItem('vn_ringtone'); } catch { key = null; }
  }
  return key && Object.hasOwn(VN_RINGTONES, key) ? key : 'classic';
}

function _playRingStep(step) {
  const ctx = _audioCtx;
  const t0 = ctx.currentTime;
  const d = step.d / 1000;
  const node = tone(ctx, step.f, 0, t0);
  for (const { gain } of node.voices) {
    const g = gain.gain;
    g.linearRampToValueAtTime(RING_PEAK, t0 + RING_RISE_S);
    g.setValueAtTime(RING_PEAK, t0 + Math.max(RING_RISE_S, d - RING_FALL_S));
    g.linearRampToValueAtTime(0, t0 + d);
  }
  _ringNodes.push(node);
  _ringTimers.push(freeWhenPlayed(node, ctx, t0 + d, step.d + STEP_CLEANUP_MS, () => {
    _ringNodes = _ringNodes.filter((n) => n !== node);
  }));
}

function _playRingCycle(tune, done) {
  let at = 0;
  for (const step of tune.steps) {
    _ringTimers.push(setTimeout(() => quietly(() => _playRingStep(step)), at));
    at += step.d + (step.g ?? 0);
  }
  _ringTimers.push(setTimeout(done, at));
}

VNApp.startRingtone = () => quietly(() => {
  if (window._vnRingtoneEnabled === false || _ringtoneActive) return;
  _ringtoneActive = true;
  const tune = VN_RINGTONES[_vnSelectedRingtone()];
  const cycle = () => {
    if (!_ringtoneActive) return;
    _playRingCycle(tune, () => {
      if (_ringtoneActive) _ringTimers.push(setTimeout(cycle, tune.loopGap));
    });
  };
  // The cadence starts once the output renders, so no step of it is lost to a resume.
  whenAwake(cycle);
});

VNApp.stopRingtone = () => quietly(() => {
  _ringtoneActive = false;
  _ringGeneration += 1;
  for (const id of _ringTimers) clearTimeout(id);
  _ringTimers = [];
  for (const node of _ringNodes) releaseVoices(node);
  _ringNodes = [];
  lingerThenSleep();
});

VNApp.previewRingtone = (key) => quietly(() => {
  if (typeof key !== 'string' || !Object.hasOwn(VN_RINGTONES, key)) return;
  VNApp.stopRingtone();
  const generation = _ringGeneration;
  whenAwake(() => {
    if (generation === _ringGeneration) _playRingCycle(VN_RINGTONES[key], () => {});
  });
});

function ringbackBeep() {
  if (!_ringbackActive) return;
  quietly(() => {
    const ctx = _audioCtx;
    _ringbackBeep = tone(ctx, [RINGBACK.hz], RINGBACK.gain, ctx.currentTime);
  });
  _ringbackTimer = setTimeout(() => {
    silenceRingbackBeep();
    if (_ringbackActive) _ringbackTimer = setTimeout(ringbackBeep, RINGBACK.offMs);
  }, RINGBACK.onMs);
}

function silenceRingbackBeep() {
  const beep = _ringbackBeep;
  _ringbackBeep = null;
  if (beep) releaseVoices(beep);
}

VNApp.startRingback = () => quietly(() => {
  if (_ringbackActive) return;
  _ringbackActive = true;
  const generation = _ringbackGeneration;
  whenAwake(() => {
    if (generation === _ringbackGeneration) ringbackBeep();
  });
});

VNApp.stopRingback = () => quietly(() => {
  _ringbackActive = false;
  _ringbackGeneration += 1;
  clearTimeout(_ringbackTimer);
  _ringbackTimer = null;
  silenceRingbackBeep();
  lingerThenSleep();
});

VNApp.playDtmf = (digit) => quietly(() => {
  if (typeof digit !== 'string' || !Object.hasOwn(_DTMF, digit)) return;
  whenAwake((ctx) => {
    const t = ctx.currentTime;
    const end = t + DTMF_MS / 1000;
    const key = tone(ctx, _DTMF[digit], DTMF_GAIN, t);
    for (const { gain } of key.voices) gain.gain.setValueAtTime(0, end);
    freeWhenPlayed(key, ctx, end, DTMF_MS);
  });
});

// ---- endless animations ---------------------------------------------------------------------

// Under software rendering every frame the web view draws costs about the same, whatever changed,
// so the endless animations (state dots, sign-in mark, caller ring) never run on their own: the
// style sheet declares them paused, and this timer draws each one twice a second at whole steps
// of the clock (a 1 s pulse shows both its ends, a 2 s pulse four phases), and only while the page
// can be seen. A step samples the animation's own keyframes and timing and hands the value to the
// style sheet in `--vn-step-<property>`, which the animated rule applies over the animation. The
// animations themselves are never moved: moving one (its current time) keeps the web view's
// animation clock ticking at the display's rate between steps.
const ANIMATION_STEP_MS = 500;
let animationTimer = null;

const isEndless = (a) => a.effect?.getTiming().iterations === Infinity;

const EASINGS = {
  linear: [0, 0, 1, 1],
  ease: [0.25, 0.1, 0.25, 1],
  'ease-in': [0.42, 0, 1, 1],
  'ease-out': [0, 0, 0.58, 1],
  'ease-in-out': [0.42, 0, 0.58, 1],
};

// The eased share (0..1) of a keyframe interval for the plain share x, for a named or
// cubic-bezier timing function.
function ease(name, x) {
  const custom = /^cubic-bezier\(([^)]*)\)$/.exec(name);
  const [x1, y1, x2, y2] = custom ? custom[1].split(',').map(Number) : (EASINGS[name] ?? EASINGS.linear);
  const bezier = (a, b, s) => 3 * a * s * (1 - s) ** 2 + 3 * b * s * s * (1 - s) + s ** 3;
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 24; i++) {
    const mid = (lo + hi) / 2;
    if (bezier(x1, x2, mid) < x) lo = mid;
    else hi = mid;
  }
  return bezier(y1, y2, (lo + hi) / 2);
}

// A value between two keyframe values that differ only in their numbers ("0.35" and "1",
// "rotate(0deg)" and "rotate(360deg)"); any other pair changes at the middle.
const NUMBER = /-?(?:\d+\.?\d*|\.\d+)(?:e[-+]?\d+)?/gi;
function mix(from, to, share) {
  if (from.replace(NUMBER, '#') !== to.replace(NUMBER, '#')) return share < 0.5 ? from : to;
  const starts = from.match(NUMBER) ?? [];
  let i = 0;
  return to.replace(NUMBER, (end) => {
    const begin = Number(starts[i++]);
    return String(Math.round((begin + (Number(end) - begin) * share) * 10000) / 10000);
  });
}

const cssName = (key) => key.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`);
const KEYFRAME_FIELDS = new Set(['offset', 'computedOffset', 'easing', 'composite']);

// Each animation's keyframes, read once: [[property, stops carrying that property]].
const keyframeTracks = new WeakMap();
function tracksOf(a) {
  let tracks = keyframeTracks.get(a);
  if (!tracks) {
    const frames = a.effect.getKeyframes();
    const keys = [...new Set(frames.flatMap(Object.keys))].filter((key) => !KEYFRAME_FIELDS.has(key));
    tracks = keys.map((key) => [cssName(key), frames.filter((f) => f[key] !== undefined)
      .map((f) => ({ offset: f.computedOffset, easing: f.easing, value: String(f[key]) }))]);
    keyframeTracks.set(a, tracks);
  }
  return tracks;
}

// The animation's values at `at` ms of the page's clock: [[property, value]].
function sampleAnimation(a, at) {
  const { duration, delay, direction } = a.effect.getTiming();
  if (!(duration > 0)) return [];
  const elapsed = Math.max(0, at - delay);
  const round = Math.floor(elapsed / duration);
  let progress = (elapsed % duration) / duration;
  const backwards = direction === 'reverse' || (direction === 'alternate' && round % 2 === 1)
    || (direction === 'alternate-reverse' && round % 2 === 0);
  if (backwards) progress = 1 - progress;
  return tracksOf(a).map(([property, stops]) => {
    let from = stops[0];
    let to = stops[stops.length - 1];
    for (let i = 0; i + 1 < stops.length; i++) {
      if (progress >= stops[i].offset && progress <= stops[i + 1].offset) {
        [from, to] = [stops[i], stops[i + 1]];
        break;
      }
    }
    const span = to.offset - from.offset;
    const share = span > 0 ? ease(from.easing, (progress - from.offset) / span) : 1;
    return [property, mix(from.value, to.value, share)];
  });
}

// The animations drawn at the last step. One that is gone since (its element hidden with its
// screen, its state changed) is let go of its timeline: the web view keeps an animation that a
// script has held and that still has a timeline for the life of the page, with the styles it was
// drawn with, so every screen shown again kept its animations.
let drawnAnimations = new Set();

function stepEndlessAnimations() {
  const at = Math.round(performance.now() / ANIMATION_STEP_MS) * ANIMATION_STEP_MS;
  const drawn = new Set();
  for (const a of document.getAnimations()) {
    if (!isEndless(a) || !a.effect.target) continue;
    drawn.add(a);
    for (const [property, value] of sampleAnimation(a, at)) {
      a.effect.target.style.setProperty(`--vn-step-${property}`, value);
    }
  }
  for (const a of drawnAnimations) {
    if (!drawn.has(a)) a.timeline = null;
  }
  drawnAnimations = drawn;
}

function followVisibility() {
  if (document.visibilityState === 'hidden') {
    clearInterval(animationTimer);
    animationTimer = null;
  } else if (animationTimer === null) {
    stepEndlessAnimations();
    animationTimer = setInterval(stepEndlessAnimations, ANIMATION_STEP_MS);
  }
}

// ---- start -----------------------------------------------------------------------------------

VN.listen('linphone:event', onLinphoneEvent);
document.addEventListener('visibilitychange', followVisibility);
followVisibility();
boot();
setTimeout(checkForUpdate, UPDATE_CHECK_DELAY_MS);
