// The keypad screen in the real page: the badge's state table, number entry from keys and the
// keyboard, calls with their failure overlay on the test clock, voicemail, navigation.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './harness/index.mjs';

const START = Date.UTC(2026, 0, 5, 9, 0, 0);

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

// The page with the keypad shown; `domain` is what the page knows as the signed-in domain.
async function openKeypad({ domain, handlers, clock } = {}) {
  const t = await h.open({ handlers, ...(clock ? { clock: { time: START } } : {}) });
  if (clock) await t.clock.pauseAt(START + 1000);
  await t.shell.waitForListener();
  await t.page.evaluate((d) => {
    if (d !== undefined) window._vnDomain = d;
    VNApp.show('dialpad');
  }, domain);
  return t;
}

const registration = (t, state) => t.shell.emit({ type: 'RegistrationState', state, message: '' });
const badge = (t) => t.page.evaluate(() =>
  `${document.getElementById('dp-status').className}|${document.getElementById('dp-status-text').textContent}`);
const numberValue = (t) => t.page.inputValue('#dp-number');

test('the badge follows the registration state and resets its class on each update', async () => {
  const t = await openKeypad();
  assert.equal(await badge(t), 'status-badge|Offline');
  const cases = [
    ['ok', 'status-badge ok|Online'],
    ['in_progress', 'status-badge busy|Linking'],
    ['failed', 'status-badge fail|Failed'],
    ['registered', 'status-badge ok|Online'],
    ['cleared', 'status-badge|Offline'],
    ['progress', 'status-badge busy|Linking'],
    ['unknown', 'status-badge|Offline'],
  ];
  for (const [state, shown] of cases) {
    await registration(t, state);
    assert.equal(await badge(t), shown, state);
  }
  await t.close();
});

test('at load the badge shows the state the page holds: a saved account is registering', async () => {
  const t = await h.open({
    handlers: { cmd_load_saved_credentials: { resolve: { domain: 'pbx.example.org', extension: '1001', password: 'p' } } },
  });
  await t.page.waitForFunction(() => VNApp.registrationState === 'progress');
  assert.equal(await badge(t), 'status-badge busy|Linking');
  await t.close();
});

test('after a language change the badge and the compact bar show the registration state in the new language', async () => {
  const cases = [
    ['ok', 'ok', { es: 'En línea', ar: 'متصل', en: 'Online' }],
    ['progress', 'busy', { es: 'Conectando', ar: 'يتم الربط', en: 'Linking' }],
    ['failed', 'fail', { es: 'Fallido', ar: 'فشل', en: 'Failed' }],
  ];
  const t = await openKeypad();
  const bar = () => t.page.evaluate(() =>
    `${document.getElementById('mini-dot').className}|${document.getElementById('mini-sub').textContent}`);
  for (const [state, cls, texts] of cases) {
    await registration(t, state);
    for (const lang of ['es', 'ar', 'en']) {
      await t.page.evaluate((l) => vnSetLang(l), lang);
      assert.equal(await badge(t), `status-badge ${cls}|${texts[lang]}`, `${state} ${lang}`);
      assert.equal(await bar(), `mini-dot ${cls}|${texts[lang]}`, `${state} ${lang}`);
    }
  }
  await t.close();
});

test('a language change during a call failure shows the failure, then the state, in the new language', async () => {
  const t = await openKeypad({ clock: true, handlers: { cmd_call: { reject: 'Invalid SIP address: sip:1@' } } });
  await registration(t, 'ok');
  await t.page.keyboard.type('1');
  await t.page.click('#dp-call');
  await t.shell.waitForCall('cmd_call');
  await t.page.evaluate(() => vnSetLang('es'));
  const badAddress = await t.page.evaluate(() => vnT('dialpad.badaddr'));
  assert.notEqual(badAddress, 'Bad address');
  assert.equal(await badge(t), `status-badge fail|${badAddress}`);
  await t.clock.runFor(3000);
  assert.equal(await badge(t), 'status-badge ok|En línea');
  await t.close();
});

test('keys append with a key tone; backspace removes one, a double click empties', async () => {
  const t = await openKeypad();
  await t.page.evaluate(() => {
    window.__tones = [];
    VNApp.playDtmf = (d) => window.__tones.push(d);
  });
  const keys = await t.page.$$eval('.dial-key', (ks) => ks.map((k) => `${k.dataset.digit}${k.querySelector('.sub')?.textContent ?? ''}`));
  assert.deepEqual(keys, ['1', '2ABC', '3DEF', '4GHI', '5JKL', '6MNO', '7PQRS', '8TUV', '9WXYZ', '*', '0+', '#']);
  for (const d of ['1', '*', '0', '#', '9']) await t.page.click(`.dial-key[data-digit="${d}"]`);
  assert.equal(await numberValue(t), '1*0#9');
  assert.deepEqual(await t.page.evaluate(() => window.__tones), ['1', '*', '0', '#', '9']);
  await t.page.click('#dp-backspace');
  assert.equal(await numberValue(t), '1*0#');
  await t.page.dblclick('#dp-backspace');
  assert.equal(await numberValue(t), '');
  await t.close();
});

test('the keyboard feeds the number while the keypad is shown, wherever the focus is', async () => {
  const t = await openKeypad();
  await t.page.focus('#nav-settings');
  await t.page.keyboard.type('12a*#x0');
  await t.page.keyboard.press('Backspace');
  assert.equal(await numberValue(t), '12*#');
  const prevented = await t.page.evaluate(() => {
    const e = new KeyboardEvent('keydown', { key: '5', bubbles: true, cancelable: true });
    document.body.dispatchEvent(e);
    return e.defaultPrevented;
  });
  assert.equal(prevented, false);
  assert.equal(await numberValue(t), '12*#5');

  for (const screen of ['login', 'history', 'contacts', 'settings', 'call', 'incoming', 'mini']) {
    await t.page.evaluate((s) => { document.activeElement?.blur(); VNApp.show(s); }, screen);
    await t.page.keyboard.type('7#');
    await t.page.keyboard.press('Backspace');
    assert.equal(await numberValue(t), '12*#5', screen);
  }
  assert.deepEqual(await t.shell.calls('cmd_call'), []);
  await t.close();
});

test('Call builds the address from the number and the domain; an empty number calls nothing', async () => {
  const cases = [
    [undefined, '123', 'sip:123@'],
    ['pbx.example.org', '*97#', 'sip:*97#@pbx.example.org'],
  ];
  for (const [domain, digits, address] of cases) {
    const t = await openKeypad({ domain });
    await t.page.click('#dp-call');
    await t.page.keyboard.type(digits);
    await t.page.keyboard.press('Enter');
    const [call] = await t.shell.waitForCall('cmd_call');
    assert.deepEqual(call.args, { address });
    assert.equal(await numberValue(t), digits);
    assert.equal((await t.shell.calls('cmd_call')).length, 1);
    await t.close();
  }
});

test('each focused control of the keypad × Enter, a digit, Backspace: the action taken', async () => {
  // [focus, what Enter does: {screen, call (the address called), number}]; a digit and Backspace
  // edit the number wherever the focus is, and call nothing. A focus of null is the page itself.
  const typed = '12';
  const dial = 'sip:12@pbx.example.org';
  const cases = [
    [null, { call: dial }],
    ['#dp-number', { call: dial }],
    ['.dial-key[data-digit="5"]', { call: dial }],
    ['.dial-key[data-digit="#"]', { call: dial }],
    ['#dp-call', { call: dial }],
    ['#dp-backspace', { number: '1' }],
    ['#dp-voicemail', { call: 'sip:*97@pbx.example.org' }],
    ['#dp-mini', { screen: 'mini' }],
    ['#nav-dialpad', {}],
    ['#nav-history', { screen: 'history' }],
    ['#nav-contacts', { screen: 'contacts' }],
    ['#nav-settings', { screen: 'settings' }],
  ];
  const t = await openKeypad({ domain: 'pbx.example.org' });
  const outcome = async (focus, key) => {
    await t.page.evaluate((n) => {
      if (document.documentElement.classList.contains('mini')) VNApp.exitMini();
      VNApp.show('dialpad');
      document.getElementById('dp-number').value = n;
      document.activeElement?.blur();
    }, typed);
    if (focus) await t.page.focus(focus);
    const before = (await t.shell.calls('cmd_call')).length;
    await t.page.keyboard.press(key);
    const calls = (await t.shell.calls('cmd_call')).slice(before).map((c) => c.args.address);
    return { screen: await t.visibleScreen(), calls, number: await numberValue(t) };
  };
  for (const [focus, onEnter] of cases) {
    const name = focus ?? 'the page';
    assert.deepEqual(await outcome(focus, 'Enter'), {
      screen: onEnter.screen ?? 'dialpad',
      calls: onEnter.call ? [onEnter.call] : [],
      number: onEnter.number ?? typed,
    }, `${name} Enter`);
    assert.deepEqual(await outcome(focus, '3'), { screen: 'dialpad', calls: [], number: '123' }, `${name} 3`);
    assert.deepEqual(await outcome(focus, 'Backspace'), { screen: 'dialpad', calls: [], number: '1' }, `${name} Backspace`);
  }
  await t.close();
});

test('a held key acts once, and a key pressed while composing text not at all', async () => {
  const t = await openKeypad({ domain: 'pbx.example.org' });
  await t.page.keyboard.type('12');
  for (let i = 0; i < 10; i++) await t.page.keyboard.down('Enter');
  await t.page.keyboard.up('Enter');
  for (let i = 0; i < 4; i++) await t.page.keyboard.down('7');
  await t.page.keyboard.up('7');
  for (let i = 0; i < 3; i++) await t.page.keyboard.down('Backspace');
  await t.page.keyboard.up('Backspace');
  assert.deepEqual((await t.shell.calls('cmd_call')).map((c) => c.args.address), ['sip:12@pbx.example.org']);
  assert.equal(await numberValue(t), '12');
  await t.page.evaluate(() => {
    for (const key of ['4', 'Backspace', 'Enter']) {
      document.body.dispatchEvent(new KeyboardEvent('keydown', { key, isComposing: true, bubbles: true, cancelable: true }));
    }
  });
  assert.equal(await numberValue(t), '12');
  assert.equal((await t.shell.calls('cmd_call')).length, 1);
  await t.close();
});

test('a refused call overlays the badge for 3000 ms, then puts back what it showed', async () => {
  const cases = [
    ['Invalid SIP address: sip:123@', 'Bad address'],
    ['Could not initiate call', 'Call failed'],
  ];
  for (const [error, shown] of cases) {
    const t = await openKeypad({ clock: true, handlers: { cmd_call: { reject: error } } });
    await registration(t, 'ok');
    await t.page.keyboard.type('123');
    await t.page.click('#dp-call');
    const logged = await t.waitForConsole('[dialpad] call failed:');
    assert.equal(logged.type, 'error');
    assert.equal((await t.shell.calls('cmd_call'))[0].args.address, 'sip:123@');
    assert.equal(await badge(t), `status-badge fail|${shown}`);
    await t.clock.runFor(2999);
    assert.equal(await badge(t), `status-badge fail|${shown}`);
    await t.clock.runFor(1);
    assert.equal(await badge(t), 'status-badge ok|Online');
    await t.close();
  }
});

test('the failure overlay ends on the registration state of its end: overlapping failures, a change during it', async () => {
  const t = await openKeypad({ clock: true, handlers: { cmd_call: { reject: 'Invalid SIP address: sip:1@' } } });
  await registration(t, 'ok');
  await t.page.keyboard.type('1');
  await t.page.click('#dp-call');
  await t.shell.waitForCall('cmd_call');
  await t.clock.runFor(1000);
  await t.page.click('#dp-call');
  await t.shell.waitForCall('cmd_call', 2);
  await t.clock.runFor(2000);
  assert.equal(await badge(t), 'status-badge fail|Bad address', 'the second failure shown its full time');
  await t.clock.runFor(1000);
  assert.equal(await badge(t), 'status-badge ok|Online', 'after both');

  await t.page.click('#dp-call');
  await t.shell.waitForCall('cmd_call', 3);
  await t.clock.runFor(1000);
  await registration(t, 'progress');
  assert.equal(await badge(t), 'status-badge fail|Bad address', 'the overlay kept during its time');
  await t.clock.runFor(2000);
  assert.equal(await badge(t), 'status-badge busy|Linking', 'the change shown at its end');
  await registration(t, 'ok');
  assert.equal(await badge(t), 'status-badge ok|Online');
  await t.close();
});

test('voicemail dials *97 at the domain; a refusal only warns', async () => {
  const t = await openKeypad({ domain: 'pbx.example.org', handlers: { cmd_call: { reject: 'Could not initiate call' } } });
  await registration(t, 'ok');
  await t.page.click('#dp-voicemail');
  const [call] = await t.shell.waitForCall('cmd_call');
  assert.deepEqual(call.args, { address: 'sip:*97@pbx.example.org' });
  assert.equal((await t.waitForConsole('[dialpad] voicemail dial failed:')).type, 'warning');
  assert.equal(await badge(t), 'status-badge ok|Online');
  await t.close();
});

test('the navigation shows a screen, then fires its load event; the mini button enters compact mode', async () => {
  const t = await openKeypad();
  await t.page.evaluate(() => {
    window.__loads = [];
    for (const name of ['history', 'contacts', 'settings']) {
      document.addEventListener(`vn:load-${name}`, () => {
        const shown = [...document.querySelectorAll('#app > .screen:not(.hidden)')].map((s) => s.id);
        window.__loads.push(`${name}:${shown.join()}`);
      });
    }
  });
  for (const name of ['history', 'contacts', 'settings']) {
    await t.page.evaluate(() => VNApp.show('dialpad'));
    await t.page.click(`#nav-${name}`);
  }
  await t.page.evaluate(() => VNApp.show('dialpad'));
  await t.page.click('#nav-dialpad');
  assert.equal(await t.visibleScreen(), 'dialpad');
  assert.deepEqual(await t.page.evaluate(() => window.__loads),
    ['history:screen-history', 'contacts:screen-contacts', 'settings:screen-settings']);

  await t.page.click('#dp-mini');
  assert.equal(await t.visibleScreen(), 'mini');
  assert.equal(await t.page.evaluate(() => document.documentElement.classList.contains('mini')), true);
  await t.close();
});

test('every registration event copies the sign-in form\'s trimmed domain; an empty or blank field leaves it', async () => {
  const t = await openKeypad({ domain: 'boot.example' });
  await registration(t, 'progress');
  assert.equal(await t.page.evaluate(() => window._vnDomain), 'boot.example');
  await t.page.evaluate(() => { document.getElementById('login-domain').value = '   '; });
  await registration(t, 'ok');
  assert.equal(await t.page.evaluate(() => window._vnDomain), 'boot.example');
  await t.page.evaluate(() => { document.getElementById('login-domain').value = '  typed.example '; });
  await registration(t, 'unknown');
  assert.equal(await t.page.evaluate(() => window._vnDomain), 'typed.example');
  await t.close();
});
