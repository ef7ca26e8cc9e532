// The Home screen in the real window: installing a missing version from
// the Play button, the launch overlay, the running game's timer and Stop,
// the crash dialog with the game's log, the partner panel with live status
// from a game server, and the error panel for a network failure. The game
// is the fake game on this machine's JVM, served by the fixture server's
// game world. A failed install has its own file (home_failed_install),
// which runs beside the others while it waits out the download's retries.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { eventually, expectShown, freePort, makeWorkDir, screenshotPath, shown, startFixture, startLauncher, WAIT_MS } from './harness.mjs';
import { seed } from './home_seed.mjs';

const LONG_MS = 120_000;
const PARTNER = { id: 1, name: 'Test Partner', serverIp: '127.0.0.1' };
// The overlay's success phase (2.4 s once the game has started) and the
// time it may take to go.
const OVERLAY_LIMIT_MS = 4500;

let fixture;
let worldEndpoints;
let dnsAddress;

function startHome(env, extraEndpoints = {}) {
  return startLauncher({
    endpoints: {
      ...worldEndpoints,
      web_service: fixture.url,
      server_ping_resolv_conf: '',
      server_ping_dns_resolvers: dnsAddress,
      ...extraEndpoints,
    },
    env,
    seed: (tools) => seed(tools),
  });
}

before(async () => {
  const statusPort = await freePort();
  const worldDir = makeWorkDir('orvalis-world');
  fixture = await startFixture({
    args: [
      '--game-world',
      worldDir,
      '--status-port',
      String(statusPort),
      '--status-motd',
      'A friendly test server',
      '--status-online',
      '7',
      '--status-max',
      '42',
    ],
    routes: {
      routes: [{ method: 'GET', path: '/api/partners', json: { data: [{ ...PARTNER, serverPort: statusPort }] } }],
    },
  });
  worldEndpoints = JSON.parse(readFileSync(path.join(worldDir, 'endpoints.json'), 'utf8'));
  dnsAddress = (await eventually('the DNS address', () => fixture.lines.find((line) => line.startsWith('dns-server ')))).split(' ')[1];
});

after(async () => {
  await fixture?.stop();
});

describe('Home launch', () => {
  let app;
  after(async () => {
    await app?.stop();
  });

  test('Download & Play installs, plays the overlay, runs the game with its timer, and Stop works after its guard', { timeout: 4 * LONG_MS }, async () => {
    app = await startHome({ FAKEGAME_MODE: 'wait' });
    const { page } = app;
    const play = page.getByTestId('play-button');
    await play.filter({ hasText: 'Download & Play' }).waitFor({ timeout: WAIT_MS });
    await page.screenshot({ path: screenshotPath('home-download-and-play.png') });

    await play.dispatchEvent('pointerdown');
    // The button shows the install's percentage, then the overlay plays.
    await expectShown(play, 'the install percentage', (s) => /^\d+%$/.test(s.text), LONG_MS);
    await page.screenshot({ path: screenshotPath('home-downloading.png') });
    const overlay = page.getByTestId('launch-animation');
    await overlay.waitFor({ timeout: LONG_MS });
    await page.screenshot({ path: screenshotPath('home-launch-animation.png') });
    // Its last caption once the game has started (at the earliest 1.6 s
    // after it showed), then gone while the game runs on.
    await page.getByText('HAVE FUN!').waitFor({ timeout: LONG_MS });
    const funAt = Date.now();
    assert.equal((await app.invoke('is_game_running')).value, true, '"HAVE FUN!" waits for the game to have started');
    await overlay.waitFor({ state: 'detached', timeout: OVERLAY_LIMIT_MS });
    assert.ok(Date.now() - funAt <= OVERLAY_LIMIT_MS, `the overlay stayed ${Date.now() - funAt} ms after "HAVE FUN!"`);

    const elapsed = page.getByTestId('elapsed');
    const { text: first } = await expectShown(elapsed, 'the game timer', (s) => s !== null, LONG_MS);
    assert.match(first, /^\d{2}:\d{2}:\d{2}$/);
    await expectShown(elapsed, 'the timer to advance', (s) => s.text !== first);
    assert.equal((await shown(play))?.disabled, true, 'Stop waits out its guard after a launch from this screen');
    await page.screenshot({ path: screenshotPath('home-running.png') });
    assert.equal((await app.invoke('is_game_running')).value, true);

    // After the guard the press stops the game, and no crash is reported.
    await expectShown(play, 'the stop guard to pass', (s) => !s.disabled, 40_000);
    await play.dispatchEvent('pointerdown');
    await play.filter({ hasText: 'PLAY' }).waitFor({ timeout: WAIT_MS });
    assert.equal((await app.invoke('is_game_running')).value, false);
    await page.waitForTimeout(1500);
    assert.equal(await page.getByTestId('crash-dialog').count(), 0, 'a stopped game is not a crash');
    await page.screenshot({ path: screenshotPath('home-stopped.png') });
  });
});

describe('Home crash and partners', () => {
  let app;
  after(async () => {
    await app?.stop();
  });

  test('a crashing game shows the crash dialog with the end of its log', { timeout: 2 * LONG_MS }, async () => {
    app = await startHome({ FAKEGAME_EXIT: '3' });
    const { page } = app;
    await page.getByTestId('play-button').filter({ hasText: 'Download & Play' }).waitFor({ timeout: WAIT_MS });
    await page.getByTestId('play-button').dispatchEvent('pointerdown');
    const dialog = page.getByTestId('crash-dialog');
    await expectShown(dialog, 'the crash dialog', (s) => /The game exited with code\s*3\. Some common causes:/.test(s.text), LONG_MS);
    const { text: log } = await expectShown(page.getByTestId('crash-log'), 'the crash log', (s) => s !== null);
    assert.match(log, /Fake game starting/);
    assert.match(log, /Setting user: Tester/);
    // The crash ended the launch overlay: nothing is drawn over the dialog.
    assert.equal(await page.getByTestId('launch-animation').count(), 0);
    await page.screenshot({ path: screenshotPath('home-crash-dialog.png') });

    // The log can be selected by hand ...
    await page.getByTestId('crash-log').click({ clickCount: 3 });
    const selected = (await page.evaluate(() => window.getSelection().toString())).trim();
    assert.ok(selected.length > 0 && log.includes(selected), `selected: ${JSON.stringify(selected)}`);
    // ... and "Copy log" puts it on the clipboard: pasted by the keyboard
    // into a field of the page, it comes back whole.
    await dialog.getByRole('button', { name: 'Copy log' }).click();
    await dialog.getByRole('button', { name: 'Copied' }).waitFor({ timeout: WAIT_MS });
    await page.evaluate(() => {
      const field = document.createElement('textarea');
      field.id = 'paste-target';
      document.querySelector('[data-testid="crash-dialog"]').append(field);
    });
    await page.locator('#paste-target').focus();
    await page.keyboard.press('Control+V');
    await expectShown(page.locator('#paste-target'), 'the pasted log', (s) => s.value === log);
    await dialog.getByText('Close').click();
    await eventually('the dialog to close', async () => (await dialog.count()) === 0);
  });

  test('the partner panel shows live status and joins with one press', { timeout: 2 * LONG_MS }, async () => {
    const { page } = app;
    // The panel sits beside the card on wide windows; the press is the same.
    const row = page.getByTestId('partner-row').first();
    await row.waitFor({ state: 'attached', timeout: WAIT_MS });
    assert.equal(await page.getByTestId('partner-row').count(), 5);
    await expectShown(row, 'the partner status', (s) => s.text.includes('7/42'));
    await page.screenshot({ path: screenshotPath('home-partners.png') });

    await row.dispatchEvent('click');
    // The game starts with the partner as the server to join, and crashes as configured.
    await page.getByTestId('crash-dialog').waitFor({ timeout: LONG_MS });
    assert.match(app.log(), /Server connection: 127\.0\.0\.1:\d+|--quickPlayMultiplayer|--server/);
    await page.getByTestId('crash-dialog').getByText('Close').click();
  });
});

describe('Home error panel', () => {
  let app;
  after(async () => {
    await app?.stop();
  });

  test('explains a network failure of the install with its category', { timeout: 2 * LONG_MS }, async () => {
    const closed = await freePort();
    app = await startLauncher({
      endpoints: {
        version_manifest: `http://127.0.0.1:${closed}/mc/game/version_manifest_v2.json`,
        version_manifest_fallback: `http://127.0.0.1:${closed}/legacy/mc/game/version_manifest_v2.json`,
        web_service: `http://127.0.0.1:${closed}`,
        server_ping_resolv_conf: '',
        server_ping_dns_resolvers: dnsAddress,
      },
      seed: (tools) => seed(tools, '1.20.1'),
    });
    const { page } = app;
    const play = page.getByTestId('play-button');
    await play.filter({ hasText: 'Download & Play' }).waitFor({ timeout: WAIT_MS });
    await play.dispatchEvent('pointerdown');
    const panel = page.getByTestId('home-error');
    // Classified as a network failure; the raw reason folds out below.
    await expectShown(panel, 'the network failure', (s) => /No Internet Connection|Connection Failed/.test(s.text), LONG_MS);
    await page.screenshot({ path: screenshotPath('home-error-panel.png') });
    await panel.getByRole('button', { name: 'Still having issues?' }).click();
    const { text: raw } = await expectShown(panel.getByTestId('error-raw'), 'the raw reason', (s) => s !== null);
    assert.match(raw, /Download failed: Failed to fetch version (manifest|details): .*Check your internet connection\./);
    assert.equal(await page.getByTestId('partner-panel').count(), 0, 'no partner list while offline');
  });
});
