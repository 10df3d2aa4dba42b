import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './harness/index.mjs';

let h;
before(async () => { h = await startHarness(); });
after(async () => { await h?.close(); });

const INFO = { available: true, current: '1.2.6', latest: '1.3.0', notes: '', pub_date: '' };

const banner = (t) => t.page.evaluate(() => {
  const all = document.querySelectorAll('#vn-update-banner');
  const b = all[0];
  if (!b) return null;
  const go = b.querySelector('.vn-ub-go');
  const x = b.querySelector('.vn-ub-x');
  return {
    count: all.length,
    inApp: b.parentElement.id === 'app',
    className: b.className,
    parts: [...b.children].map((c) => c.className),
    text: b.querySelector('.vn-ub-text').textContent,
    textElements: b.querySelector('.vn-ub-text').children.length,
    go: go.textContent,
    goDisabled: go.disabled,
    x: x.textContent,
    xTitle: x.title,
  };
});

test('the update check runs once, 60 s after start, and shows the banner for an available update', async () => {
  const t = await h.open({ clock: true, handlers: { cmd_check_update: { resolve: INFO } } });
  await t.clock.runFor(59999);
  assert.deepEqual(await t.shell.calls('cmd_check_update'), []);
  await t.clock.runFor(1);
  await t.shell.waitForCall('cmd_check_update');
  await t.page.waitForSelector('#vn-update-banner');
  assert.deepEqual(await banner(t), {
    count: 1, inApp: true, className: 'vn-update-banner', parts: ['vn-ub-text', 'vn-ub-go', 'vn-ub-x'],
    text: 'Update available: v1.3.0', textElements: 0, go: 'Download & install', goDisabled: false, x: '\u2715', xTitle: 'Dismiss',
  });
  await t.screenshot('update-banner');
  await t.page.click('.vn-ub-x');
  assert.equal(await banner(t), null);
  await t.clock.runFor(10 * 60000);
  assert.equal((await t.shell.calls('cmd_check_update')).length, 1);
  assert.equal(await banner(t), null);
  await t.close();
});

test('a check that finds nothing or fails shows nothing and writes nothing', async () => {
  for (const answer of [{ resolve: { ...INFO, available: false } }, { resolve: null }, { resolve: { ...INFO, available: 'true' } },
    { reject: 'error sending request for url (https://code.varnok.example/x)' }]) {
    const t = await h.open({ clock: true, handlers: { cmd_check_update: answer } });
    await t.clock.runFor(60000);
    await t.shell.waitForCall('cmd_check_update');
    await t.page.evaluate(() => new Promise((r) => queueMicrotask(r)));
    assert.equal(await banner(t), null, JSON.stringify(answer));
    assert.deepEqual(t.console.filter((m) => !/^\[(?!VN boot\])[^\]]+\]/.test(m.text)), []);
    await t.close();
  }
});

test('the banner exists at most once and shows markup characters literally', async () => {
  const t = await h.open();
  await t.page.evaluate(() => {
    VNApp.showUpdateBanner({ available: true, latest: '<b>9</b>' });
    VNApp.showUpdateBanner({ available: true, latest: '2.0.0' });
  });
  const b = await banner(t);
  assert.equal(b.count, 1);
  assert.equal(b.text, 'Update available: v<b>9</b>');
  assert.equal(b.textElements, 0);
  await t.close();
});

test('install: the button disables while installing; a rejection re-enables it and shows the error', async () => {
  const error = '<img src=x onerror="window.hit=1"> signature check failed';
  const t = await h.open({ handlers: { cmd_install_update: { pending: true } } });
  await t.page.evaluate((info) => VNApp.showUpdateBanner(info), INFO);
  await t.page.click('.vn-ub-go');
  await t.shell.waitForCall('cmd_install_update');
  assert.deepEqual(await banner(t).then((b) => [b.go, b.goDisabled, b.text]), ['Downloading…', true, 'Update available: v1.3.0']);
  await t.shell.settle('cmd_install_update', { reject: error });
  await t.page.waitForFunction(() => !document.querySelector('.vn-ub-go').disabled);
  const b = await banner(t);
  assert.deepEqual([b.go, b.text, b.textElements], ['Download & install', error, 0]);
  assert.equal(await t.page.evaluate(() => window.hit), undefined);
  await t.shell.set('cmd_install_update', { pending: true });
  await t.page.click('.vn-ub-go');
  await t.shell.waitForCall('cmd_install_update', 2);
  await t.close();
});

test('without the catalogue the banner shows the keys', async () => {
  const t = await h.open();
  await t.page.evaluate((info) => { delete window.vnT; VNApp.showUpdateBanner(info); }, INFO);
  const b = await banner(t);
  assert.deepEqual([b.text, b.go], ['settings.updateavail: v1.3.0', 'settings.install']);
  await t.close();
});
