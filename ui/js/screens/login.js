// Sign-in screen: language row, hero, the account form and the portal link. The form stores the
// account, then starts the registration; the registration events end the busy state.
import { byId, langButtons, markCurrentLang } from '../common.js';

const screen = byId('screen-login');

screen.innerHTML = `
  <div class="login-langpick"></div>
  <div class="login-hero">
    <div class="login-mark"><span class="ring r1"></span><span class="ring r2"></span><span class="core"></span></div>
    <div class="login-wordmark">
      <div class="name">VARNOK<span>&middot;PHONE</span></div>
      <div class="login-tagline" data-i18n="app.tagline">SECURE SIP LINK</div>
    </div>
  </div>
  <div class="login-form">
    <div class="vn-field">
      <label class="vn-label" for="login-domain" data-i18n="login.domain">Domain</label>
      <input class="vn-input" id="login-domain" type="text" placeholder="pbx.example.com"
        data-i18n-ph="login.ph.domain" autocomplete="off" spellcheck="false">
    </div>
    <div class="vn-field">
      <label class="vn-label" for="login-ext" data-i18n="login.ext">Extension</label>
      <input class="vn-input" id="login-ext" type="text" placeholder="1001" data-i18n-ph="login.ph.ext"
        autocomplete="off" spellcheck="false" inputmode="numeric">
    </div>
    <div class="vn-field">
      <label class="vn-label" for="login-pass" data-i18n="login.pass">Password</label>
      <input class="vn-input" id="login-pass" type="password" placeholder="&bull;&bull;&bull;&bull;&bull;&bull;&bull;&bull;"
        autocomplete="current-password">
    </div>
    <div class="login-error" id="login-error" role="alert"></div>
    <button class="vn-btn vn-btn-primary" id="login-connect" type="button" data-i18n="login.connect">Connect</button>
  </div>
  <div class="login-footer">
    <span data-i18n="login.footer">Provisioned via portal?</span>
    <a id="login-portal" target="_blank" rel="noopener noreferrer" data-i18n="login.footer.link">Get your SIP link</a>
  </div>`;

const langRow = screen.querySelector('.login-langpick');
const domainField = byId('login-domain');
const extField = byId('login-ext');
const passField = byId('login-pass');
const errorLine = byId('login-error');
const connect = byId('login-connect');

// The portal address is a setting of the native shell (the billing host's web root).
const portalUrl = window.__VN_SHELL__?.app?.portalUrl;
if (typeof portalUrl === 'string' && portalUrl) byId('login-portal').href = portalUrl;

// The row marks the current language, also one picked on the settings screen.
langButtons(langRow, () => markCurrentLang(langRow));
markCurrentLang(langRow);

function showError(text) {
  errorLine.textContent = text;
  errorLine.classList.toggle('visible', text !== '');
}

function setBusy(busy) {
  connect.disabled = busy;
  connect.textContent = vnT(busy ? 'login.connecting' : 'login.connect');
}

async function onConnect() {
  showError('');
  const domain = domainField.value.trim();
  const ext = extField.value.trim();
  const pass = passField.value;
  const missing = [
    [domain, 'login.err.domain', domainField],
    [ext, 'login.err.ext', extField],
    [pass, 'login.err.pass', passField],
  ].find(([value]) => value === '');
  if (missing) {
    showError(vnT(missing[1]));
    missing[2].focus();
    return;
  }
  setBusy(true);
  window._vnDomain = domain;
  // A new account: until it reaches "ok", any failure brings this form back.
  VNApp.signedIn = false;
  // No registration without a stored account; a store that fails is the keyring's fault, not the
  // credentials'.
  let failure = 'login.err.keyring';
  try {
    await VN.saveCredentials(domain, ext, pass);
    failure = 'login.err.failed';
    await VN.register(domain, ext, pass);
  } catch (err) {
    console.error('[login] register error:', err);
    showError(vnT(failure));
    setBusy(false);
  }
}

connect.addEventListener('click', onConnect);
for (const field of [domainField, extField, passField]) {
  field.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') connect.click();
  });
}

// A failure tells its reason: refused credentials ask for others; without a connection, or with a
// server whose identity could not be verified, the engine goes on trying, and its "ok" moves on to
// the keypad by itself.
const FAILURE_TEXT = { network: 'login.err.network', untrusted: 'login.err.untrusted' };
document.addEventListener('vn:registration', (e) => {
  const state = e.detail?.state;
  if (state === 'failed') {
    showError(vnT(FAILURE_TEXT[e.detail.cause] ?? 'login.err.failed'));
    setBusy(false);
  } else if (state === 'ok') {
    showError('');
    setBusy(false);
  }
});

// The document-wide re-labelling already covers the caption; this keeps it even if that pass fails.
document.addEventListener('vn:lang', () => {
  connect.textContent = vnT('login.connect');
  markCurrentLang(langRow);
});
