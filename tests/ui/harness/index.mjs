// Page-test harness: the real page files served with the application's CSP, Debian's Chromium
// driven by playwright-core, and a scriptable fake shell. See README.md.
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { startServer } from './server.mjs';
import { installFakeShell } from './fake-shell.mjs';

export { pageCsp, scriptHashes, UI_ROOT } from './server.mjs';

const CHROMIUM = process.env.VN_CHROMIUM ?? '/usr/bin/chromium';
const FLAGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];
const SHOT_DIR = process.env.VN_UI_SHOTS ?? path.join(tmpdir(), 'vn-ui-shots');
const WAIT_MS = 15000;

// The test's side of the fake shell.
class FakeShell {
  constructor(page) { this.page = page; }

  // Every call recorded so far ({name, args, seq}), optionally only those of one name.
  async calls(name) {
    const all = await this.page.evaluate(() => window.__VN_FAKE__.calls);
    return name ? all.filter((c) => c.name === name) : all;
  }

  // The names of the calls in order, e.g. to check the order of commands.
  async names() { return (await this.calls()).map((c) => c.name); }

  // Sets the answer of later calls of `name`: {resolve}, {reject}, {pending: true} or a list.
  set(name, answer) {
    return this.page.evaluate(([n, a]) => window.__VN_FAKE__.set(n, a), [name, answer]);
  }

  // Settles the oldest open call of `name` with {resolve: value} or {reject: text}.
  async settle(name, answer) {
    const ok = await this.page.evaluate(([n, a]) => window.__VN_FAKE__.settle(n, a), [name, answer]);
    if (!ok) throw new Error(`no open call of ${name} to settle`);
  }

  // Emits one "linphone:event" with `payload` (or a record without payload when omitted).
  emit(payload, name = 'linphone:event') {
    return this.page.evaluate(([n, p, has]) => window.__VN_FAKE__.emit(n, p, has),
      [name, payload, payload !== undefined]);
  }

  // Resolves once `name` has been called at least `count` times.
  async waitForCall(name, count = 1, timeout = WAIT_MS) {
    await this.page.waitForFunction(([n, c]) =>
      window.__VN_FAKE__.calls.filter((x) => x.name === n).length >= c, [name, count], { timeout });
    return this.calls(name);
  }

  // Resolves once the page listens for `name`.
  waitForListener(name = 'linphone:event', timeout = WAIT_MS) {
    return this.page.waitForFunction((n) => window.__VN_FAKE__.listenerCount(n) > 0, name, { timeout });
  }
}

export async function startHarness() {
  const server = await startServer();
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: FLAGS });
  const opened = new Set();

  // Opens the page in a fresh browser context. Options:
  //   handlers  {cmd: answer}, in place before the page's scripts run
  //   query     text appended to the page address (e.g. "?token=abc")
  //   locale    the browser's preferred language (navigator.language)
  //   storage   {key: value} put in localStorage before the first page script
  //   clock     true or {time}: the page's timers stand still until the test moves t.clock
  //   init      [{fn, arg}] more scripts run before the page's own, after the fake shell
  //   portalUrl, version, viewport
  async function open(options = {}) {
    const context = await browser.newContext({
      locale: options.locale ?? 'en-US',
      viewport: options.viewport ?? { width: 380, height: 680 },
    });
    const page = await context.newPage();
    const consoleMessages = [];
    const pageErrors = [];
    // Chromium's own diagnostics ("[DOM] ..." hints) come as type "verbose"; they are not the page's.
    page.on('console', (m) => { if (m.type() !== 'verbose') consoleMessages.push({ type: m.type(), text: m.text() }); });
    page.on('pageerror', (e) => pageErrors.push(e));
    await page.addInitScript(installFakeShell, {
      handlers: options.handlers ?? {},
      version: options.version ?? '1.2.6',
      name: 'Varnok Phone',
      identifier: 'com.varnok.phone',
      portalUrl: options.portalUrl ?? 'https://billing.varnok.example/',
      storage: options.storage,
    });
    for (const s of options.init ?? []) await page.addInitScript(s.fn, s.arg);
    if (options.clock) {
      // Time stands still until the test moves it (runFor, fastForward, resume).
      // Installed a little earlier so that pausing never lands in the past on a loaded machine.
      const time = new Date(options.clock.time ?? Date.now()).getTime();
      await page.clock.install({ time: time - 10000 });
      await page.clock.pauseAt(time);
    }

    const handle = {
      page,
      context,
      shell: new FakeShell(page),
      clock: page.clock,
      console: consoleMessages,
      pageErrors,
      url: `${server.origin}/index.html${options.query ?? ''}`,
      // Console messages whose text starts with one of the page's bracketed tags.
      tagged: (tag) => consoleMessages.filter((m) => m.text.startsWith(tag)),
      async waitForConsole(match, timeout = WAIT_MS) {
        const test = typeof match === 'function' ? match
          : (m) => (match instanceof RegExp ? match.test(m.text) : m.text.includes(match));
        const end = Date.now() + timeout;
        for (;;) {
          const found = consoleMessages.find(test);
          if (found) return found;
          if (Date.now() > end) throw new Error(`no console message matching ${match}`);
          await new Promise((r) => setTimeout(r, 20));
        }
      },
      // The name of the visible screen (first of the screen list without `hidden`), or null.
      visibleScreen: () => page.evaluate(() => {
        const names = ['login', 'dialpad', 'call', 'incoming', 'history', 'contacts', 'settings', 'mini'];
        return names.find((n) => {
          const el = document.getElementById(`screen-${n}`);
          return el && !el.classList.contains('hidden');
        }) ?? null;
      }),
      // Every screen container without `hidden`.
      shownScreens: () => page.evaluate(() => [...document.querySelectorAll('#app > .screen')]
        .filter((el) => !el.classList.contains('hidden')).map((el) => el.id.replace(/^screen-/, ''))),
      async screenshot(name) {
        mkdirSync(SHOT_DIR, { recursive: true });
        const file = path.join(SHOT_DIR, `${name}.png`);
        await page.screenshot({ path: file });
        return file;
      },
      async close() { opened.delete(handle); await context.close(); },
    };
    opened.add(handle);
    if (options.navigate !== false) await page.goto(handle.url);
    return handle;
  }

  return {
    origin: server.origin,
    browser,
    open,
    async close() {
      for (const h of [...opened]) await h.close().catch(() => {});
      await browser.close();
      await server.close();
    },
  };
}
