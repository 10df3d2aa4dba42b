// The compact bar in the real page: its markup, the idle view following the registration, the
// call view following the calls, compact mode starting during a call, and its two buttons.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './harness/index.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const registration = (t, state) => t.shell.emit({ type: 'RegistrationState', state, message: '' });
const call = (t, state, remote = 'sip:205@pbx.example.org', display = 'Eve Adams') =>
  t.shell.emit({ type: 'CallState', state, remote, remote_display: display });

// The page after boot with the keypad shown.
async function openPage(options = {}) {
  const t = await h.open(options);
  await t.shell.waitForCall('cmd_load_saved_credentials');
  await t.page.evaluate(() => VNApp.show('dialpad'));
  return t;
}

// What the bar shows: dot classes | name | state line | hang-up visible.
const bar = (t) => t.page.evaluate(() => {
  const $ = (id) => document.getElementById(id);
  const shown = getComputedStyle($('mini-hangup')).display !== 'none';
  return `${$('mini-dot').className}|${$('mini-name').textContent}|${$('mini-sub').textContent}|${shown ? 'hangup' : '-'}`;
});

test('markup: dot, name, state line, hidden hang-up, expand; keyed texts follow the language', async () => {
  for (const [lang, expand, offline] of [['en', 'Expand', 'Offline'], ['es', 'Ampliar', 'Desconectado']]) {
    const t = await openPage({ storage: { vn_lang: lang } });
    const markup = await t.page.evaluate(() => {
      const bars = document.querySelectorAll('#screen-mini > .mini-bar');
      const parts = [...bars[0].querySelectorAll('*')].map((el) =>
        [el.tagName.toLowerCase(), el.id, el.className, el.title, el.children.length ? '' : el.textContent]);
      return { bars: bars.length, parts };
    });
    assert.deepEqual(markup, {
      bars: 1,
      parts: [
        ['div', 'mini-dot', 'mini-dot', '', ''],
        ['div', 'mini-info', 'mini-info', '', ''],
        ['div', 'mini-name', 'mini-name', '', 'VARNOK'],
        ['div', 'mini-sub', 'mini-sub', '', offline],
        ['button', 'mini-hangup', 'mini-btn mini-hangup hidden', 'Hang up', '\u260F'],
        ['button', 'mini-expand', 'mini-btn', expand, '\u2922'],
      ],
    }, lang);
    assert.equal(await bar(t), `mini-dot|VARNOK|${offline}|-`, lang);
    await t.close();
  }
});

test('idle: the dot and the state line follow every registration state, shown or not', async () => {
  const t = await openPage();
  const cases = [
    ['ok', 'mini-dot ok|VARNOK|Online|-'],
    ['in_progress', 'mini-dot busy|VARNOK|Linking|-'],
    ['failed', 'mini-dot fail|VARNOK|Failed|-'],
    ['registered', 'mini-dot ok|VARNOK|Online|-'],
    ['cleared', 'mini-dot|VARNOK|Offline|-'],
    ['progress', 'mini-dot busy|VARNOK|Linking|-'],
    ['unknown', 'mini-dot|VARNOK|Offline|-'],
  ];
  for (const [state, shown] of cases) {
    await registration(t, state);
    assert.equal(await bar(t), shown, state);
  }
  assert.deepEqual(await t.shownScreens(), ['dialpad']);
  await t.close();
});

test('at load the bar shows the state the page holds: a saved account is registering', async () => {
  const t = await h.open({
    handlers: {
      cmd_load_saved_credentials: { resolve: { domain: 'pbx.example.org', extension: '1001', password: 'p' } },
      cmd_register: { pending: true },
    },
  });
  await t.page.waitForFunction(() => VNApp.registrationState === 'progress');
  assert.equal(await bar(t), 'mini-dot busy|VARNOK|Linking|-');
  await t.close();
});

test('in compact mode the call view follows the call: name, state, green dot, hang-up', async () => {
  const t = await openPage();
  await t.page.click('#dp-mini');
  assert.deepEqual(await t.shownScreens(), ['mini']);
  await registration(t, 'failed');
  const cases = [
    [[['outgoing_init']], 'mini-dot ok|Eve Adams|Calling…|hangup'],
    [[['outgoing_ringing']], 'mini-dot ok|Eve Adams|Ringing…|hangup'],
    [[['connected']], 'mini-dot ok|Eve Adams|Connected|hangup'],
    [[['paused'], ['resuming']], 'mini-dot ok|Eve Adams|Connected|hangup'],
    [[['released']], 'mini-dot fail|VARNOK|Failed|-'],
    [[['outgoing_progress', 'sip:301@pbx.example.org', '']], 'mini-dot ok|sip:301@pbx.example.org|Calling…|hangup'],
    [[['running', '', '']], 'mini-dot ok|\u2014|Connected|hangup'],
    [[['error']], 'mini-dot fail|VARNOK|Failed|-'],
  ];
  for (const [events, shown] of cases) {
    for (const args of events) await call(t, ...args);
    const label = events.map(([state]) => state).join(', ');
    assert.equal(await bar(t), shown, label);
    assert.deepEqual(await t.shownScreens(), ['mini'], label);
  }
  await t.close();
});

test('call states the hub does not send read as connecting; incoming reads as incoming', async () => {
  const t = await openPage();
  await registration(t, 'progress');
  const shown = await t.page.evaluate(() => {
    const out = [];
    for (const state of ['incoming', 'held', '']) {
      document.dispatchEvent(new CustomEvent('vn:call', { detail: { remote: 'sip:9@x', display: 'Bo', state } }));
      out.push(`${document.getElementById('mini-dot').className}|${document.getElementById('mini-sub').textContent}`);
    }
    return out;
  });
  assert.deepEqual(shown, ['mini-dot ok|Incoming', 'mini-dot ok|Connecting', 'mini-dot ok|Connecting']);
  await t.close();
});

test('a registration event during a call keeps the call view; after the end the latest state shows', async () => {
  const t = await openPage();
  await registration(t, 'ok');
  await call(t, 'connected');
  for (const state of ['failed', 'progress']) {
    await registration(t, state);
    assert.equal(await bar(t), 'mini-dot ok|Eve Adams|Connected|hangup', state);
  }
  await call(t, 'released');
  assert.equal(await bar(t), 'mini-dot busy|VARNOK|Linking|-');
  await t.close();
});

test('a peer name made of markup is shown as plain text', async () => {
  const t = await openPage();
  const display = '<img src=x onerror="window.__pwned=1"><b>Eve</b>';
  await call(t, 'incoming', 'sip:<i>x</i>@pbx.example.org', display);
  const [text, children] = await t.page.evaluate(() => {
    const name = document.getElementById('mini-name');
    return [name.textContent, name.children.length];
  });
  assert.deepEqual([text, children], [display, 0]);
  await call(t, 'released');
  await call(t, 'outgoing_init', '<svg onload="window.__pwned=1">', '');
  assert.equal(await t.page.evaluate(() => document.getElementById('mini-name').textContent), '<svg onload="window.__pwned=1">');
  assert.equal(await t.page.evaluate(() => window.__pwned), undefined);
  await t.close();
});

test('entering compact mode shows the call view of the active call, else the idle view', async () => {
  const t = await openPage();
  await registration(t, 'ok');
  // The bar is put out of step with the page state, so only vn:mini can bring it back.
  const enter = (activeCall, barCall) => t.page.evaluate(([active, shown]) => {
    document.dispatchEvent(new CustomEvent('vn:call', { detail: shown }));
    VNApp.activeCall = active;
    VNApp.show('dialpad');
    VNApp.enterMini();
  }, [activeCall, barCall]);

  await enter({ remote: 'sip:7@pbx.example.org', display: '', state: 'ringing' }, { state: 'released', remote: '' });
  assert.equal(await bar(t), 'mini-dot ok|sip:7@pbx.example.org|Ringing…|hangup');
  await t.page.evaluate(() => {
    document.dispatchEvent(new CustomEvent('vn:call', { detail: { state: 'released', remote: '' } }));
    VNApp.exitMini();
  });
  assert.equal(await bar(t), 'mini-dot ok|VARNOK|Online|-', 'leaving changes nothing');

  await enter(null, { remote: 'sip:7@pbx.example.org', display: 'Eve', state: 'connected' });
  assert.equal(await bar(t), 'mini-dot ok|VARNOK|Online|-');
  await t.close();
});

test('hang-up sends cmd_hangup and waits for the call to end; a rejection changes nothing', async () => {
  for (const answer of [{ resolve: null }, { reject: 'no call' }]) {
    const t = await openPage({ handlers: { cmd_hangup: answer } });
    await registration(t, 'ok');
    await t.page.click('#dp-mini');
    await call(t, 'connected');
    await t.page.click('#mini-hangup');
    await t.shell.waitForCall('cmd_hangup');
    await t.page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
    const label = JSON.stringify(answer);
    assert.deepEqual((await t.shell.calls('cmd_hangup')).map((c) => c.args), [undefined], label);
    assert.equal(await bar(t), 'mini-dot ok|Eve Adams|Connected|hangup', label);
    assert.deepEqual(t.pageErrors, [], label);
    await call(t, 'released');
    assert.equal(await bar(t), 'mini-dot ok|VARNOK|Online|-', label);
    assert.deepEqual(await t.shownScreens(), ['mini'], label);
    await t.close();
  }
});

test('expand leaves compact mode for the screen shown before, with the user on-top choice', async () => {
  const t = await openPage();
  await t.page.evaluate(() => { window._vnAlwaysOnTop = true; });
  await t.page.click('#dp-mini');
  assert.equal(await t.page.evaluate(() => document.documentElement.classList.contains('mini')), true);
  await t.page.click('#mini-expand');
  assert.equal(await t.page.evaluate(() => document.documentElement.classList.contains('mini')), false);
  assert.deepEqual(await t.shownScreens(), ['dialpad']);
  const windowCalls = (await t.shell.calls()).filter((c) => ['cmd_set_mini', 'cmd_set_always_on_top'].includes(c.name))
    .map((c) => [c.name, c.args.on]);
  assert.deepEqual(windowCalls.slice(2), [['cmd_set_mini', false], ['cmd_set_always_on_top', true]]);
  await t.close();
});

test('screenshots of the bar at 320 x 118: idle and in a call, English and Arabic', async () => {
  for (const lang of ['en', 'ar']) {
    const t = await openPage({ viewport: { width: 320, height: 118 }, storage: { vn_lang: lang } });
    await registration(t, 'ok');
    await t.page.click('#dp-mini');
    const box = () => t.page.evaluate(() => {
      const r = (id) => document.getElementById(id).getBoundingClientRect();
      const inside = (b) => b.left >= 0 && b.right <= 320 && b.top >= 0 && b.bottom <= 118 && b.width > 0;
      return ['mini-dot', 'mini-name', 'mini-sub', 'mini-hangup', 'mini-expand'].map((id) => inside(r(id)));
    });
    assert.deepEqual(await box(), [true, true, true, false, true], lang);
    await t.screenshot(`mini-bar-idle-${lang}`);
    await call(t, 'connected', 'sip:205@pbx.example.org', 'Evangelina Adams-Whitmore of Accounts Receivable');
    assert.deepEqual(await box(), [true, true, true, true, true], lang);
    await t.screenshot(`mini-bar-call-${lang}`);
    await t.close();
  }
});
