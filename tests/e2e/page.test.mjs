// The page in the real launcher window: splash, update gate, Java setup
// gate, the shell with its navigation, language menu and game log panel.
// Every service the launcher reaches is the loopback fixture server (or a
// closed loopback port, for an offline update server).
import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { eventually, expectShown, makeWorkDir, screenshotPath, startFixture, startLauncher, WAIT_MS } from './harness.mjs';

const SHELL_WAIT_MS = 60_000;
const WINDOW = { width: 1248, height: 810 };
// Nothing listens here: the update server is unreachable.
const CLOSED_PORT_URL = 'http://127.0.0.1:1';

// The launcher's services, all on the fixture server.
function endpointsFor(fixtureUrl, extra = {}) {
  return {
    version_manifest: `${fixtureUrl}/mc/game/version_manifest_v2.json`,
    version_manifest_fallback: `${fixtureUrl}/fallback/version_manifest_v2.json`,
    libraries: `${fixtureUrl}/libraries`,
    resources: `${fixtureUrl}/resources`,
    fabric_meta: `${fixtureUrl}/fabric/meta/v2`,
    fabric_maven: `${fixtureUrl}/fabric/maven/`,
    diagnostics_game_metadata: fixtureUrl,
    diagnostics_fabric_meta: fixtureUrl,
    diagnostics_modrinth_cdn: fixtureUrl,
    diagnostics_modrinth_api: fixtureUrl,
    public_dns_resolver: '127.0.0.1',
    web_service: fixtureUrl,
    update_endpoint: `${CLOSED_PORT_URL}/updates/latest.json`,
    ...extra,
  };
}

const cleanups = [];
after(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup().catch(() => undefined);
});

// Resolves once the page has painted twice: a key's effect is on screen.
function afterNextPaint(page) {
  return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

async function shellShown(page) {
  await page.getByTestId('app-shell').waitFor({ timeout: SHELL_WAIT_MS });
}

describe('first start', () => {
  test('installs Java behind the gates, then keeps the language and the screen across reloads', async () => {
    // The runtime archives: a first fixture server builds them, so their
    // names and sizes are known; a second one serves them, holding the main
    // runtime until the test listens to its progress and then stalling it
    // half way, so the gate's progress can be watched mid-download however
    // slowly the window comes up.
    const built = makeWorkDir('orvalis-runtimes');
    const runtimes = makeWorkDir('orvalis-runtimes');
    cleanups.push(async () => {
      for (const dir of [built, runtimes]) rmSync(dir, { recursive: true, force: true });
    });
    const builder = await startFixture({ args: ['--java-runtimes', built] });
    const archivePath = new URL(JSON.parse(readFileSync(path.join(built, 'endpoints.json'), 'utf8')).java_runtime_java27).pathname;
    const archiveSize = readFileSync(path.join(built, decodeURIComponent(archivePath.split('/').pop()))).length;
    await builder.stop();

    const fixture = await startFixture({
      args: ['--java-runtimes', runtimes, '--hold-java-runtime', '27'],
      routes: { persistentFaults: { [decodeURIComponent(archivePath)]: { stallAfter: Math.floor(archiveSize / 2), stallForMs: 3000 } } },
    });
    cleanups.push(() => fixture.stop());
    const javaEndpoints = JSON.parse(readFileSync(path.join(runtimes, 'endpoints.json'), 'utf8'));
    assert.equal(new URL(javaEndpoints.java_runtime_java27).pathname, archivePath);

    const app = await startLauncher({ endpoints: endpointsFor(fixture.url, javaEndpoints), env: { ORVALIS_FILES_URL: fixture.url } });
    cleanups.push(() => app.stop());
    const { page } = app;
    await page.setViewportSize(WINDOW).catch(() => undefined);

    // Watch the runtime's progress events beside the gate, as soon as the
    // page's bridge exists.
    await eventually('the page bridge', () => page.evaluate(() => Boolean(window.__ORVALIS_BRIDGE__)));
    await page.evaluate(() => {
      window.__javaProgress = [];
      return window.__ORVALIS_BRIDGE__.listen('java-setup-progress', (payload) => window.__javaProgress.push(payload));
    });
    assert.equal((await fetch(`${fixture.url}/java/_release`, { method: 'POST' })).ok, true);

    // The splash goes once the first screen is drawn.
    await eventually('the splash to go', async () => (await page.locator('#splash').count()) === 0);

    // The offline update check lets the user in; the Java gate downloads.
    const gate = page.getByTestId('java-setup');
    await expectShown(gate, 'the Java download', (s) => s.attrs['data-state'] === 'downloading');
    await expectShown(page.getByTestId('java-setup-percent'), 'the percentage', (s) => /^\d{1,3}%$/.test(s.text));
    await page.screenshot({ path: screenshotPath('java-setup-downloading.png') });

    await shellShown(page);
    await page.screenshot({ path: screenshotPath('shell-home.png') });

    const progress = await page.evaluate(() => window.__javaProgress);
    const stages = [...new Set(progress.map((p) => p.stage))];
    assert.deepEqual(stages.slice(0, 1), ['downloading']);
    assert.equal(stages.at(-1), 'complete');
    assert.ok(progress.every((p) => p.javaVersion === '27'));
    assert.ok(progress.some((p) => p.stage === 'downloading' && p.percentage > 0 && p.percentage < 100), 'a mid-download percentage was reported');

    const status = await app.invoke('check_bundled_java');
    assert.equal(status.ok, true);
    assert.equal(status.value.installed, true);
    const settings = await app.invoke('get_settings');
    assert.equal(settings.value.javaSetupComplete, true);
    assert.equal(settings.value.useSystemJava, false);

    const log = app.log();
    for (const line of ['Orvalis frontend starting...', 'Orvalis frontend initialized', '[Updater] Checking for updates...']) {
      assert.ok(log.includes(line), `the launcher log has "${line}"`);
    }
    await expectShown(page.getByTestId('app-version'), 'the version', (s) => /^v2\.1\.1$/.test(s.text));

    // The language menu: German, kept across a reload.
    const home = page.getByTestId('nav-home');
    await expectShown(home, 'English labels', (s) => s.text.trim() === 'Home');
    await page.getByTestId('language-menu').click();
    await page.getByTestId('language-de').click();
    const germanHome = (await expectShown(home, 'German labels', (s) => s.text.trim() !== 'Home')).text.trim();
    assert.equal(await page.evaluate(() => localStorage.getItem('orvalis-language')), 'de');
    await expectShown(page.getByTestId('language-menu'), 'the German menu', (s) => s.text.trim() === 'DE');

    // Settings, then a reload on its path: the gates pass again at once
    // and Settings comes back, still in German.
    await page.getByTestId('nav-settings').click();
    await eventually('the settings path', () => page.url() === 'app://localhost/index.html#/settings');
    await page.reload();
    await shellShown(page);
    assert.equal(page.url(), 'app://localhost/index.html#/settings');
    await expectShown(page.getByTestId('nav-settings'), 'Settings current', (s) => s.attrs['aria-current'] === 'page');
    await expectShown(page.getByTestId('nav-home'), 'German labels after the reload', (s) => s.text.trim() === germanHome);
    const setups = app.log().split('\n').filter((line) => line.includes('Java setup failed'));
    assert.deepEqual(setups, []);
  });
});

describe('game log panel', () => {
  test('Ctrl+L opens and closes it; Shift+Ctrl+L does nothing', async () => {
    const fixture = await startFixture();
    cleanups.push(() => fixture.stop());
    const app = await startLauncher({
      endpoints: endpointsFor(fixture.url),
      env: { ORVALIS_FILES_URL: fixture.url },
      // The user chose the system's Java earlier: the Java gate passes at once.
      seed: async ({ cli }) => {
        const settings = await cli('get_settings');
        await cli('save_settings', { settings: { ...settings, javaSetupComplete: true, useSystemJava: true } });
      },
    });
    cleanups.push(() => app.stop());
    const { page } = app;
    await page.setViewportSize(WINDOW).catch(() => undefined);
    await shellShown(page);

    const panel = page.getByTestId('log-viewer');
    assert.equal(await panel.count(), 0);
    await page.keyboard.press('Control+l');
    await expectShown(panel, 'the log viewer', (s) => s.text.includes('Select a profile and launch Minecraft to see logs'));
    await page.screenshot({ path: screenshotPath('shell-log-viewer.png') });

    await page.keyboard.press('Control+l');
    await panel.waitFor({ state: 'detached', timeout: WAIT_MS });
    await page.keyboard.press('Control+Shift+L');
    await afterNextPaint(page);
    assert.equal(await panel.count(), 0);

    // The footer's button toggles it too, and Escape hides it.
    await page.getByTestId('toggle-logs').click();
    await panel.waitFor({ timeout: WAIT_MS });
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached', timeout: WAIT_MS });
  });
});

describe('update gate', () => {
  test('lets the user in 10 s after an update check that hangs', async () => {
    const hangingPath = '/updates/hang/latest.json';
    const fixture = await startFixture({ routes: { persistentFaults: { [hangingPath]: { delayMs: 40_000 } } } });
    cleanups.push(() => fixture.stop());
    const app = await startLauncher({
      endpoints: endpointsFor(fixture.url, { update_endpoint: `${fixture.url}${hangingPath}` }),
      env: { ORVALIS_FILES_URL: fixture.url },
      seed: async ({ cli }) => {
        const settings = await cli('get_settings');
        await cli('save_settings', { settings: { ...settings, javaSetupComplete: true, useSystemJava: true } });
      },
    });
    cleanups.push(() => app.stop());
    const { page } = app;

    // Still checking well before the time limit.
    const overlay = page.getByTestId('update-overlay');
    await expectShown(overlay, 'the check running', (s) => s.attrs['data-status'] === 'checking' && s.text.includes('Checking for updates'));
    assert.equal(await page.getByTestId('app-shell').count(), 0);

    await shellShown(page);
    await eventually('the time-out line in the launcher log', () => app.log().includes('[Updater] Update check timed out after 10s'));
    assert.ok(app.log().includes('[Updater] No updates available, app is up to date'));
  });
});
