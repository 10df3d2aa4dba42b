// History screen: the calls the history store keeps, newest first, each with its direction, the
// far end, how long ago it was logged and how long it lasted. The screen keeps no data of its own:
// every load asks the store again and replaces the whole list.
import { byId, errorText, escapeHTML } from '../common.js';

const screen = byId('screen-history');

const ICON_IN = '\u{1F4F2}';
const ICON_OUT = '\u{1F4E4}';
const NONE = '\u2014';
const MINUTE_MS = 60000;
const HOUR_MS = 3600000;
const DAY_MS = 86400000;

screen.innerHTML = `
  <div class="screen-header">
    <button class="vn-back-btn" id="history-back" type="button" title="Back">&#x2190;</button>
    <span class="screen-title" data-i18n="history.title">Call History</span>
    <div style="width:36px"></div>
  </div>
  <div class="history-list" id="history-list"><div class="history-empty" data-i18n="history.loading">Loading…</div></div>`;

const list = byId('history-list');

// How long ago a call was logged; `timestamp` is Unix time in seconds, 0 for unknown.
export function formatDate(timestamp) {
  if (!timestamp) return '';
  const at = timestamp * 1000;
  const d = Date.now() - at;
  if (d < MINUTE_MS) return vnT('time.now');
  if (d < HOUR_MS) return vnT('time.m', { n: Math.floor(d / MINUTE_MS) });
  if (d < DAY_MS) return vnT('time.h', { n: Math.floor(d / HOUR_MS) });
  if (d < 2 * DAY_MS) return vnT('time.yesterday');
  return new Date(at).toLocaleDateString(undefined, { month: 'short', day: 'numeric' });
}

// "5s" or "1m 5s"; minutes are not carried into hours.
export function formatDuration(seconds) {
  if (!(seconds >= 1)) return NONE;
  const m = Math.floor(seconds / 60);
  const r = seconds % 60;
  return m === 0 ? `${r}s` : `${m}m ${r}s`;
}

// A message line keeps its key, so that a change of language re-labels it.
const message = (key) => `<div class="history-empty" data-i18n="${key}">${escapeHTML(vnT(key))}</div>`;

export function renderHistory(records) {
  if (!Array.isArray(records) || records.length === 0) {
    list.innerHTML = message('history.empty');
    return;
  }
  list.innerHTML = records.map((r) => {
    const incoming = r.direction === 'in' || r.direction === 'incoming';
    const tip = vnT(incoming ? 'history.incoming' : 'history.outgoing');
    return `<div class="history-item">`
      + `<div class="history-icon" title="${escapeHTML(tip)}">${incoming ? ICON_IN : ICON_OUT}</div>`
      + `<div class="history-info"><div class="history-number">${escapeHTML(r.remote || NONE)}</div>`
      + `<div class="history-meta">${escapeHTML(formatDate(r.timestamp))}</div></div>`
      + `<div class="history-duration">${escapeHTML(formatDuration(r.duration))}</div></div>`;
  }).join('');
}

// Only the latest of overlapping loads draws, so a slow earlier answer cannot replace a newer one.
let loads = 0;
export async function loadHistory() {
  const load = ++loads;
  list.innerHTML = message('history.loading');
  let records;
  try {
    records = await VN.getHistory();
  } catch (err) {
    if (load !== loads) return;
    console.warn('[history] getHistory failed:', errorText(err));
    list.innerHTML = message('history.error');
    return;
  }
  if (load === loads) renderHistory(records);
}

byId('history-back').addEventListener('click', () => VNApp.show('dialpad'));
document.addEventListener('vn:load-history', () => { loadHistory(); });
document.addEventListener('vn:call', (e) => {
  if (e.detail?.state === 'released' && !screen.classList.contains('hidden')) loadHistory();
});
