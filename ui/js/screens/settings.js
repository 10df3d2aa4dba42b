// Settings screen: microphone and speaker, page language, the update check and install, the
// ringtone switch and tune, always on top, and sign-out; the footer names the product and its
// version. The tune and the on-top choice are kept in local storage; the rest lasts one run.
import { byId, ignore, langButtons, markCurrentLang } from '../common.js';

const screen = byId('screen-settings');

const TONE_KEY = 'vn_ringtone';
const ONTOP_KEY = 'vn_ontop';
const DEFAULT_TONE = 'classic';

const section = (titleKey, title, body) => `
    <div class="settings-section">
      <div class="settings-section-title" data-i18n="${titleKey}">${title}</div>${body}
    </div>`;
const row = (labelKey, label, control) => `
      <div class="settings-row">
        <span class="settings-row-label" data-i18n="${labelKey}">${label}</span>${control}
      </div>`;
const list = (id) => `<div class="settings-row-control"><select class="vn-select" id="${id}">`
  + '<option value="" dir="auto" data-i18n="settings.loading">Loading…</option></select></div>';
const toggle = (id, on) => `<label class="vn-toggle"><input type="checkbox" id="${id}"${on ? ' checked' : ''}>`
  + '<span class="vn-toggle-track"></span></label>';

screen.innerHTML = `
  <div class="screen-header">
    <button class="vn-back-btn" id="settings-back" type="button" title="Back">&#x2190;</button>
    <div class="screen-title" data-i18n="settings.title">Settings</div>
    <div style="width:36px"></div>
  </div>
  <div class="settings-body">${[
    section('settings.audio', 'Audio',
      row('settings.mic', 'Microphone', list('settings-mic')) + row('settings.speaker', 'Speaker', list('settings-speaker'))),
    section('settings.lang', 'Language', `
      <div class="settings-langpick" id="settings-langpick"></div>`),
    section('settings.updates', 'Updates', `
      <button class="vn-btn vn-btn-muted" id="settings-update" type="button" data-i18n="settings.checkupdate">Check for updates</button>
      <div class="settings-update-status" id="settings-update-status"></div>`),
    section('settings.notif', 'Notifications',
      row('settings.ringtone', 'Ringtone', toggle('settings-ringtone', true))
      + row('settings.tone', 'Tone', '<div class="settings-row-control"><select class="vn-select" id="settings-tone"></select></div>')),
    section('settings.window', 'Window', row('settings.ontop', 'Always on top', toggle('settings-ontop', false))),
    section('settings.account', 'Account', `
      <button class="vn-btn vn-btn-red" id="settings-signout" type="button" data-i18n="settings.signout">Sign Out</button>`),
  ].join('\n    <div class="vn-divider"></div>')}
  </div>
  <div class="version-footer">Varnok Phone <span id="app-version"></span><br>Made by the Varnok team</div>`;

const micList = byId('settings-mic');
const speakerList = byId('settings-speaker');
const langRow = byId('settings-langpick');
const updateButton = byId('settings-update');
const updateStatus = byId('settings-update-status');
const ringtoneSwitch = byId('settings-ringtone');
const toneList = byId('settings-tone');
const ontopSwitch = byId('settings-ontop');
const signOut = byId('settings-signout');

const readStored = (key) => { try { return localStorage.getItem(key); } catch { return null; } };
const store = (key, value) => { try { localStorage.setItem(key, value); } catch { /* holds for this run */ } };

// Sets a caption from the catalogue and keeps its key on the element, so that a language change
// re-labels the caption the element shows now rather than the one it was built with.
function caption(el, key) {
  el.dataset.i18n = key;
  el.textContent = vnT(key);
}

// Each option takes the direction of its own text, so that a long Latin device name in Arabic is
// cut at its end.
function option(value, text) {
  const o = document.createElement('option');
  o.dir = 'auto';
  o.value = value;
  o.textContent = text;
  return o;
}

// A list reduced to one empty-valued option with a catalogue text.
function placeholder(select, key) {
  const o = option('', vnT(key));
  o.dataset.i18n = key;
  select.replaceChildren(o);
}

// ---- footer ----------------------------------------------------------------------------------

try {
  Promise.resolve(window.__VN_SHELL__.app.getVersion())
    .then((version) => { byId('app-version').textContent = `v${version}`; })
    .catch(() => {});
} catch { /* no version query: the footer shows the name alone */ }

// ---- language --------------------------------------------------------------------------------

// The row follows the current language, also when it is picked on the sign-in screen.
const refreshLangActive = () => markCurrentLang(langRow);
langButtons(langRow, refreshLangActive);
refreshLangActive();
document.addEventListener('vn:lang', refreshLangActive);

// ---- ringtone and tune -----------------------------------------------------------------------

window._vnRingtoneEnabled = true;
ringtoneSwitch.addEventListener('change', () => { window._vnRingtoneEnabled = ringtoneSwitch.checked; });

const storedTone = readStored(TONE_KEY);
window._vnRingtone = storedTone && Object.hasOwn(VN_RINGTONES, storedTone) ? storedTone : DEFAULT_TONE;
for (const [key, tune] of Object.entries(VN_RINGTONES)) toneList.appendChild(option(key, tune.label));
toneList.value = window._vnRingtone;
toneList.addEventListener('change', () => {
  const key = toneList.value;
  window._vnRingtone = key;
  store(TONE_KEY, key);
  VNApp.previewRingtone(key);
});

// ---- always on top ---------------------------------------------------------------------------

window._vnAlwaysOnTop = readStored(ONTOP_KEY) === '1';
ontopSwitch.checked = window._vnAlwaysOnTop;
if (window._vnAlwaysOnTop) ignore(VN.setAlwaysOnTop(true));
ontopSwitch.addEventListener('change', () => {
  const on = ontopSwitch.checked;
  window._vnAlwaysOnTop = on;
  store(ONTOP_KEY, on ? '1' : '0');
  ignore(VN.setAlwaysOnTop(on));
});

// ---- audio devices ---------------------------------------------------------------------------

const MIC_KINDS = new Set(['input', 'both']);
const SPEAKER_KINDS = new Set(['output', 'both']);

function fill(select, devices, kinds, emptyKey) {
  const chosen = devices.filter((d) => kinds.has(d?.kind));
  if (chosen.length === 0) return placeholder(select, emptyKey);
  select.replaceChildren(...chosen.map((d) => option(String(d.id), String(d.name || d.id))));
}

// No entry is marked as the device in use, and the choice is not kept: the engine's own choice
// stands after a restart.
async function loadAudioDevices() {
  placeholder(micList, 'settings.loading');
  placeholder(speakerList, 'settings.loading');
  try {
    const result = await VN.listAudioDevices();
    const devices = Array.isArray(result) ? result : [];
    fill(micList, devices, MIC_KINDS, 'settings.nomic');
    fill(speakerList, devices, SPEAKER_KINDS, 'settings.nospk');
  } catch (err) {
    console.warn('[settings] listAudioDevices error:', err);
    placeholder(micList, 'settings.loadfail');
    placeholder(speakerList, 'settings.loadfail');
  }
}
document.addEventListener('vn:load-settings', loadAudioDevices);

for (const [select, pick, name] of [
  [micList, (id) => VN.setInputDevice(id), 'setInputDevice'],
  [speakerList, (id) => VN.setOutputDevice(id), 'setOutputDevice'],
]) {
  select.addEventListener('change', async () => {
    if (select.value === '') return;
    try {
      await pick(select.value);
    } catch (err) {
      console.warn(`[settings] ${name} error:`, err);
    }
  });
}

// ---- updates ---------------------------------------------------------------------------------

// The last check made here; an update it reported turns the button into the installer for the
// rest of the run.
let lastCheck = null;

async function checkUpdate() {
  updateButton.disabled = true;
  updateStatus.textContent = '';
  caption(updateButton, 'settings.checking');
  try {
    const info = await VN.checkUpdate();
    lastCheck = info;
    if (info?.available === true) {
      updateStatus.textContent = `${vnT('settings.updateavail')}: v${info.latest}`;
      updateButton.classList.replace('vn-btn-muted', 'vn-btn-primary');
      caption(updateButton, 'settings.install');
    } else {
      updateStatus.textContent = vnT('settings.uptodate') + (info?.current ? ` (v${info.current})` : '');
      caption(updateButton, 'settings.checkupdate');
    }
  } catch (err) {
    console.warn('[settings] checkUpdate error:', err);
    updateStatus.textContent = vnT('settings.checkfail');
    caption(updateButton, 'settings.checkupdate');
  }
  updateButton.disabled = false;
}

// A successful installation ends the process and never answers.
async function installUpdate() {
  updateButton.disabled = true;
  caption(updateButton, 'settings.installing');
  try {
    await VN.installUpdate();
  } catch (err) {
    console.warn('[settings] installUpdate error:', err);
    updateStatus.textContent = String(err?.message ?? err ?? '') || vnT('settings.checkfail');
    updateButton.disabled = false;
    caption(updateButton, 'settings.install');
  }
}

updateButton.addEventListener('click', () => (lastCheck?.available === true ? installUpdate() : checkUpdate()));

// ---- sign-out --------------------------------------------------------------------------------

// The stored account is removed first; the registration is ended whatever that gave. The page's
// registration state follows the registration events.
signOut.addEventListener('click', async () => {
  signOut.disabled = true;
  caption(signOut, 'settings.signingout');
  try {
    await VN.clearCredentials();
  } catch (err) {
    console.warn('[settings] clearCredentials error:', err);
  }
  try {
    await VN.unregister();
  } catch (err) {
    console.warn('[settings] unregister error:', err);
  }
  signOut.disabled = false;
  caption(signOut, 'settings.signout');
  VNApp.show('login');
});

byId('settings-back').addEventListener('click', () => VNApp.show('dialpad'));
