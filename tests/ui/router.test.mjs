import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './harness/index.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const SCREENS = ['login', 'dialpad', 'call', 'incoming', 'history', 'contacts', 'settings', 'mini'];

test('show makes exactly the named screen visible and changes nothing else', async () => {
  const t = await h.open();
  await t.shell.waitForCall('cmd_load_saved_credentials');
  await t.page.evaluate(() => {
    window.pageEvents = [];
    for (const n of ['vn:registration', 'vn:call', 'vn:mini', 'vn:lang']) {
      document.addEventListener(n, () => window.pageEvents.push(n));
    }
  });
  for (const name of [...SCREENS].reverse()) {
    await t.page.evaluate((n) => VNApp.show(n), name);
    assert.deepEqual(await t.shownScreens(), [name]);
  }
  const after = await t.page.evaluate(() => ({
    mini: document.documentElement.classList.contains('mini'),
    activeCall: VNApp.activeCall,
    events: window.pageEvents,
  }));
  assert.deepEqual(after, { mini: false, activeCall: null, events: [] });
  await t.close();
});

test('show with a name outside the screen list changes nothing', async () => {
  const t = await h.open();
  await t.page.evaluate(() => VNApp.show('history'));
  for (const name of ['nope', 'HISTORY', '', 'screen-login', null, undefined, 3]) {
    await t.page.evaluate((n) => VNApp.show(n), name);
    assert.deepEqual(await t.shownScreens(), ['history'], String(name));
  }
  await t.close();
});

test('show leaves the dialog and the banner lying over the screens', async () => {
  const t = await h.open();
  await t.page.evaluate(() => {
    VNApp.askNumber();
    VNApp.showUpdateBanner({ available: true, latest: '2.0.0' });
    VNApp.show('settings');
  });
  const state = await t.page.evaluate(() => ({
    overlayOpen: !document.getElementById('vn-overlay').classList.contains('hidden'),
    banner: !!document.getElementById('vn-update-banner'),
  }));
  assert.deepEqual(state, { overlayOpen: true, banner: true });
  assert.deepEqual(await t.shownScreens(), ['settings']);
  await t.close();
});
