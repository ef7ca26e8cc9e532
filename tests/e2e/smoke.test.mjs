// Smoke test of the real launcher window: the embedded page under its
// policy, the bridge, the page's log event and the launcher log file.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { eventually, expectShown, invokeInPage, screenshotPath, startLauncher, withTimeout } from './harness.mjs';

const PAGE_URL = 'app://localhost/index.html';

let app;
let page;
let DATA_DIR;
const readLog = () => app.log();

before(async () => {
  // The harness points the update check and the web service at a port where
  // nothing listens: they fail at once and the page lets the user in.
  app = await startLauncher({
    // The user chose the system's Java earlier: the Java gate passes at once.
    seed: async ({ cli }) => {
      const settings = await cli('get_settings');
      await cli('save_settings', { settings: { ...settings, javaSetupComplete: true, useSystemJava: true } });
    },
  });
  page = app.page;
  DATA_DIR = app.dataDir;
  // The page has booted once its version came back over the bridge.
  await page.getByTestId('app-version').filter({ hasText: 'v2.1.1' }).waitFor({ timeout: 40_000 });
});

after(async () => {
  await app?.stop();
});

describe('embedded page', () => {
  test('is served from the embedded table under the content security policy', async () => {
    await expectShown(page.getByTestId('product-name'), 'the product name', (s) => s.text === 'Orvalis');

    const policy = (await expectShown(page.locator('meta[http-equiv="Content-Security-Policy"]'), 'the policy', (s) => s !== null)).attrs.content;
    assert.ok(policy, 'the page document carries the policy');
    const directives = policy.split('; ').map((d) => d.split(' '));
    assert.deepEqual(
      directives.map(([name]) => name),
      ['default-src', 'img-src', 'style-src', 'font-src', 'connect-src', 'script-src'],
    );
    const sources = Object.fromEntries(directives.map(([name, ...rest]) => [name, rest]));
    assert.deepEqual(sources['default-src'], ["'self'"]);
    assert.deepEqual(sources['style-src'], ["'self'", "'unsafe-inline'"]);
    assert.equal(sources['img-src'].at(-1), 'data:');
    assert.ok(!policy.includes('localhost:3001'), 'the development server is not admitted');
    assert.ok(!policy.includes("'unsafe-eval'"));
    const [self, ...digests] = sources['script-src'];
    assert.equal(self, "'self'");
    assert.ok(!digests.includes("'unsafe-inline'"));
    for (const digest of digests) assert.match(digest, /^'sha256-[A-Za-z0-9+/]{43}='$/);

    // Every script the document loads is in the table and in the digest list.
    const served = await page.evaluate(async () => {
      const out = [];
      // fetch() does not take the app scheme in this engine; XHR does.
      const load = (src) =>
        new Promise((resolve, reject) => {
          const request = new XMLHttpRequest();
          request.open('GET', src);
          request.responseType = 'arraybuffer';
          request.onload = () => resolve(request.response);
          request.onerror = () => reject(new Error(`cannot load ${src}`));
          request.send();
        });
      for (const script of document.querySelectorAll('script[src]')) {
        const body = await load(script.src);
        const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', body));
        out.push({ src: script.src, digest: `'sha256-${btoa(String.fromCharCode(...digest))}'` });
      }
      return out;
    });
    assert.ok(served.some((s) => s.src === 'app://localhost/qwebchannel.js'));
    assert.ok(served.length >= 2);
    for (const { src, digest } of served) assert.ok(digests.includes(digest), `${src} has its digest listed`);

    await page.screenshot({ path: screenshotPath('smoke.png') });
  });

  test('refuses inline scripts', async () => {
    const outcome = await withTimeout(
      page.evaluate(
        () =>
          new Promise((resolve) => {
            document.addEventListener(
              'securitypolicyviolation',
              (event) => resolve({ ran: window.__inlineScriptRan === true, directive: event.effectiveDirective }),
              { once: true },
            );
            const script = document.createElement('script');
            script.textContent = 'window.__inlineScriptRan = true;';
            document.head.appendChild(script);
          }),
      ),
      'the policy violation report',
    );
    assert.deepEqual(outcome, { ran: false, directive: 'script-src-elem' });
  });

});

describe('bridge', () => {
  test('answers commands and page operations, and refuses what it does not know', async () => {
    const cases = [
      ['no_such_command', {}, { ok: false, value: 'Command no_such_command not found' }],
      ['plugin:app|version', {}, { ok: true, value: '2.1.1' }],
      ['plugin:process|exit', { code: 0 }, { ok: false, value: 'plugin:process|exit is not allowed for this page' }],
      ['plugin:shell|execute', { program: 'sh' }, { ok: false, value: 'plugin:shell|execute is not allowed for this page' }],
      ['plugin:dialog|save', {}, { ok: false, value: 'plugin:dialog|save is not allowed for this page' }],
    ];
    for (const [name, args, expected] of cases) {
      assert.deepEqual(await invokeInPage(page, name, args), expected, name);
    }
  });

  test('delivers launcher log records to the page as log://log', async () => {
    const marker = `end-to-end marker ${process.pid}-${Date.now()}`;
    await page.evaluate(async () => {
      window.__records = [];
      await window.__ORVALIS_BRIDGE__.listen('log://log', (record) => window.__records.push(record));
    });
    assert.deepEqual(await invokeInPage(page, 'plugin:log|log', { level: 4, message: marker, location: 'e2e' }), {
      ok: true,
      value: null,
    });
    const record = await eventually('the marker as log://log', () =>
      page.evaluate((marker) => window.__records.find((r) => r.message.includes(marker)), marker),
    );
    assert.equal(record.level, 4);
    assert.match(record.message, /\[WARN\]\[webview:e2e\] end-to-end marker/);
    // The same line went to the log file, once.
    await eventually('the marker in orvalis.log', () => readLog().includes(marker));
    assert.equal(readLog().split(marker).length - 1, 1);
  });
});

describe('launcher log', () => {
  test('starts with the banner, then the window', async () => {
    const log = await eventually('the start-up banner', () => {
      const text = readLog();
      return text.includes('Main window initialized') ? text : null;
    });
    const lines = log.split('\n');
    const at = (pattern) => lines.findIndex((line) => pattern.test(line));
    const banner = [
      /\[INFO\]\[orvalis_lib\] === Orvalis v2\.1\.1 starting ===$/,
      /\[INFO\]\[orvalis_lib\] Logs directory: ".*\/Orvalis\/logs"$/,
      /\[INFO\]\[orvalis_lib\] OS: linux$/,
      /\[INFO\]\[orvalis_lib\] Arch: \S+$/,
      /\[INFO\]\[orvalis_lib\] Main window initialized$/,
    ].map(at);
    assert.ok(banner.every((index) => index >= 0), `banner lines present: ${banner}`);
    assert.deepEqual([...banner].sort((a, b) => a - b), banner, 'banner lines in order');
    assert.ok(lines[banner[1]].includes(`"${path.join(DATA_DIR, 'Orvalis', 'logs')}"`));
  });
});

// Last: the refused navigation leaves Playwright waiting for a navigation
// that never finishes, so only evaluate() is used after it.
describe('navigation', () => {
  test('stays on the app origin when a script navigates elsewhere', async () => {
    // The engine itself refuses local files to the page; web addresses go to
    // the link policy (the system browser) instead of replacing the page.
    await page.evaluate(() => {
      window.location.href = 'file:///etc/hostname';
    });
    await page.evaluate(() => {
      window.location.href = 'http://127.0.0.1:9/elsewhere?query';
    });
    await eventually('the hand-over in orvalis.log', () =>
      readLog().includes('Opening http://127.0.0.1:9/elsewhere outside the launcher'),
    );
    assert.ok(!readLog().includes('Opening file:'), 'local files are never handed over');
    // The same document still answers through the bridge.
    const state = await withTimeout(
      page.evaluate(async () => ({
        href: window.location.href,
        title: document.querySelector('[data-testid="product-name"]')?.textContent,
        version: await window.__ORVALIS_BRIDGE__.invoke('plugin:app|version'),
      })),
      'the page state',
    );
    assert.ok(state.href.startsWith(PAGE_URL), state.href);
    assert.deepEqual({ title: state.title, version: state.version }, { title: 'Orvalis', version: '2.1.1' });
  });

  test('hands new windows to the link policy instead of opening them', async () => {
    await page.evaluate(() => {
      window.open('file:///etc/hostname');
      window.open('http://127.0.0.1:9/window?secret');
    });
    await eventually('the new window in orvalis.log', () =>
      readLog().includes('Opening new window http://127.0.0.1:9/window outside the launcher'),
    );
    assert.ok(!readLog().includes('Opening new window file:'), 'local files are never handed over');
    // (Qt's own warning that the offscreen platform opens no browser quotes
    // the address it was given; the launcher's lines drop the query.)
    const own = readLog().split('\n').filter((line) => !line.includes('][qt] '));
    assert.ok(!own.some((line) => line.includes('?secret')), 'queries stay out of the log');
    assert.equal(app.pages().length, 1, 'no second window opened');
  });
});
