// The Partners screen in the real window: the grid of 30 cards with live
// status from a game server, one press joining the server with the
// selected profile, and a join refused while that game runs, there and on
// Home's partner rows.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { eventually, expectShown, freePort, makeWorkDir, screenshotPath, shown, startFixture, startLauncher, WAIT_MS } from './harness.mjs';

let fixture;
let app;

before(async () => {
  const statusPort = await freePort();
  const worldDir = makeWorkDir('orvalis-world');
  fixture = await startFixture({
    args: ['--game-world', worldDir, '--status-port', String(statusPort), '--status-motd', '§aWelcome <b>all</b>', '--status-online', '3', '--status-max', '50'],
    routes: {
      routes: [
        {
          method: 'GET',
          path: '/api/partners',
          json: {
            data: [
              { id: 1, name: 'Live One', serverIp: '127.0.0.1', serverPort: statusPort },
              { id: 2, name: 'Quiet Two', serverIp: '127.0.0.2', serverPort: await freePort(), description: 'Nobody home' },
              { id: 3, name: 'Third Server With A Name Long Enough To Reach The Corner Of Its Card', serverIp: '127.0.0.3' },
            ],
          },
        },
      ],
    },
  });
  const worldEndpoints = JSON.parse(readFileSync(path.join(worldDir, 'endpoints.json'), 'utf8'));
  const dns = (await eventually('the DNS address', () => fixture.lines.find((line) => line.startsWith('dns-server ')))).split(' ')[1];
  app = await startLauncher({
    endpoints: { ...worldEndpoints, web_service: fixture.url, server_ping_resolv_conf: '', server_ping_dns_resolvers: dns },
    env: { FAKEGAME_MODE: 'wait' },
    seed: async ({ cli }) => {
      const now = new Date().toISOString();
      const id = 'offline-11111111-2222-3333-8444-555555555555';
      await cli('save_accounts', {
        accountsData: {
          activeAccountId: id,
          accounts: [{ id, type: 'OFFLINE', profile: { username: 'Tester', uuid: '11111111-2222-3333-8444-555555555555' }, authState: 'offline', createdAt: now, lastUsedAt: now }],
        },
      });
      const settings = await cli('get_settings');
      await cli('save_settings', { settings: { ...settings, useSystemJava: true, javaSetupComplete: true } });
      await cli('create_profile', { name: 'E2E', accountId: '', version: 'fake-1.0', javaPath: 'auto', memory: 512, modLoader: 'vanilla', modPreset: 'none' });
    },
  });
});

after(async () => {
  await app?.stop();
  await fixture?.stop();
});

test('the grid shows live status as text and joins a server with one press', { timeout: 240_000 }, async () => {
  const { page } = app;
  await page.evaluate(() => {
    window.location.hash = '#/partners';
  });
  const cards = page.getByTestId('partner-card');
  await cards.first().waitFor({ timeout: WAIT_MS });
  assert.equal(await cards.count(), 30);
  const { text: first } = await expectShown(cards.first(), 'the live status', (s) => s.text.includes('3/50'));
  assert.ok(first.includes('Welcome <b>all</b>'), first);
  assert.ok(first.includes('Online'));
  assert.ok((await shown(cards.nth(1))).text.includes('Nobody home'));
  assert.equal(await page.locator('[data-testid="partner-card"] b').count(), 0, 'server texts are not markup');
  await page.screenshot({ path: screenshotPath('partners-grid.png') });

  // The highlighted cards have their gradients, and the rank badge stays
  // clear of a long name.
  const backgrounds = await cards.evaluateAll((elements) => elements.map((element) => getComputedStyle(element).backgroundImage));
  for (let i = 0; i < 5; i++) {
    const card = cards.nth(i);
    assert.equal((await shown(card)).attrs['data-highlighted'], 'true');
    assert.match(backgrounds[i], /linear-gradient/, `card ${i + 1} has no gradient: ${backgrounds[i]}`);
    const { box: badge } = await shown(card.getByTestId('partner-rank'));
    const { box: name } = await shown(card.getByTestId('partner-name'));
    const overlaps = name.x < badge.x + badge.width && badge.x < name.x + name.width && name.y < badge.y + badge.height && badge.y < name.y + name.height;
    assert.equal(overlaps, false, `the rank badge of card ${i + 1} covers its name`);
  }

  // The overlay plays its four seconds and goes while the game runs.
  await cards.nth(3).click();
  const overlay = page.getByTestId('launch-animation');
  await overlay.waitFor({ timeout: 120_000 });
  const shownAt = Date.now();
  await page.getByText('HAVE FUN!').waitFor({ timeout: 4500 });
  await overlay.waitFor({ state: 'detached', timeout: 4500 });
  assert.ok(Date.now() - shownAt <= 4500, `the overlay stayed ${Date.now() - shownAt} ms`);
  await eventually('the game to be launched', () => /Game process spawned successfully/.test(app.log()), 120_000);
  assert.match(app.log(), /Server connection: 127\.0\.0\.1:\d+/);
  assert.equal((await app.invoke('is_game_running')).value, true);
});

test('a join while the game runs is refused on the Partners screen, and the running game log stays readable', { timeout: 240_000 }, async () => {
  const { page } = app;
  // The game of the join above still runs (the fake game waits).
  assert.equal((await app.invoke('is_game_running')).value, true);
  await page.evaluate(() => {
    window.location.hash = '#/partners';
  });
  const cards = page.getByTestId('partner-card');
  await cards.first().waitFor({ timeout: WAIT_MS });

  // The running game's log, read by the viewer.
  await page.keyboard.press('Control+l');
  const viewer = page.getByTestId('log-viewer');
  await viewer.getByText('Fake game starting').waitFor({ timeout: WAIT_MS });
  await page.keyboard.press('Escape');
  await viewer.waitFor({ state: 'hidden', timeout: WAIT_MS });

  const launchesBefore = (app.log().match(/Launch sequence started/g) ?? []).length;
  // Keyboard first: the card takes the focus and Enter presses it.
  await cards.nth(1).focus();
  await page.keyboard.press('Enter');
  const toast = page.getByText('Minecraft is already running from this launcher.');
  await toast.waitFor({ timeout: WAIT_MS });
  await page.screenshot({ path: screenshotPath('partners-join-refused.png') });
  assert.equal(await page.getByTestId('launch-animation').count(), 0, 'no launch animation for a refused join');
  assert.match(app.log(), /\[Launch\] Click ignored — isLaunching=false, isDownloading=false, isGameRunning=true/);
  assert.equal((app.log().match(/Launch sequence started/g) ?? []).length, launchesBefore, 'the launcher was not asked to launch');

  // The viewer shows the running game's log as before.
  await page.keyboard.press('Control+l');
  await viewer.getByText('Fake game starting').waitFor({ timeout: WAIT_MS });
  await page.screenshot({ path: screenshotPath('partners-log-after-refusal.png') });
  await page.keyboard.press('Escape');

  // Home holds no stale error from the refused join.
  await page.evaluate(() => {
    window.location.hash = '#/';
  });
  await page.getByTestId('home-screen').waitFor({ timeout: WAIT_MS });
  await page.getByTestId('elapsed').waitFor({ timeout: WAIT_MS });
  assert.equal(await page.getByTestId('home-error').count(), 0);
});

test("a Home partner row pressed while the game runs is refused where it was pressed, as on Partners", { timeout: 240_000 }, async () => {
  const { page } = app;
  // The game of the first join still runs (the fake game waits).
  assert.equal((await app.invoke('is_game_running')).value, true);
  await page.evaluate(() => {
    window.location.hash = '#/';
  });
  await page.getByTestId('elapsed').waitFor({ timeout: WAIT_MS });
  const rows = page.getByTestId('partner-row');
  await rows.first().waitFor({ timeout: WAIT_MS });
  const launchesBefore = (app.log().match(/Launch sequence started/g) ?? []).length;

  // Keyboard first: the row takes the focus and Enter presses it.
  await rows.nth(2).focus();
  await page.keyboard.press('Enter');
  const panel = page.getByTestId('partner-panel');
  const { text } = await expectShown(panel.getByTestId('partner-refusal'), 'the refusal in the partner panel', (s) => s !== null);
  assert.equal(text, 'Minecraft is already running from this launcher.');
  await page.screenshot({ path: screenshotPath('home-partner-row-refused.png') });
  assert.equal(await page.getByTestId('launch-animation').count(), 0, 'no launch animation for a refused join');
  assert.equal(await page.getByTestId('home-error').count(), 0, 'the refusal is shown where the row was pressed');
  assert.match(app.log(), /\[Launch\] Click ignored — isLaunching=false, isDownloading=false, isGameRunning=true/);
  assert.equal((app.log().match(/Launch sequence started/g) ?? []).length, launchesBefore, 'the launcher was not asked to launch');
});

test("the next game's log is shown in full, though it is as long as the last one's", { timeout: 240_000 }, async () => {
  const { page } = app;
  // Stop the running game and let Home see it end.
  await app.invoke('kill_game');
  await page.evaluate(() => {
    window.location.hash = '#/';
  });
  await expectShown(page.getByTestId('play-button'), 'Home to show Play again', (s) => s.text.includes('PLAY'));

  // The same join again: the new game writes a log of the same length.
  const spawned = (app.log().match(/Game process spawned successfully/g) ?? []).length;
  await page.evaluate(() => {
    window.location.hash = '#/partners';
  });
  const cards = page.getByTestId('partner-card');
  await cards.first().waitFor({ timeout: WAIT_MS });
  await cards.nth(3).focus();
  await page.keyboard.press('Enter');
  await page.getByTestId('launch-animation').waitFor({ timeout: 120_000 });
  await eventually('the next game', () => (app.log().match(/Game process spawned successfully/g) ?? []).length > spawned, 120_000);
  await page.getByTestId('launch-animation').waitFor({ state: 'detached', timeout: 10_000 });

  await page.keyboard.press('Control+l');
  const viewer = page.getByTestId('log-viewer');
  await viewer.getByText('Fake game starting').waitFor({ timeout: WAIT_MS });
  assert.equal(await viewer.getByText('Waiting for log output...').count(), 0);
  await page.screenshot({ path: screenshotPath('partners-next-game-log.png') });
  await page.keyboard.press('Escape');
});
