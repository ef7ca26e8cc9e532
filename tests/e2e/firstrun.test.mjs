// A new user's first start in the real window, from an empty home: the
// update and Java gates, the Accounts screen's welcome and its offline
// account (name rules, the 20-account limit), the first profile, Home and
// a game played with the launch overlay gone after its four seconds; then
// a Microsoft account signed in through the sign-in window against the
// fixture's sign-in chain, made active and removed. Every service is the
// loopback fixture server.
import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { eventually, expectShown, launcherWithKeyring, makeWorkDir, screenshotPath, startFixture, startLauncher, WAIT_MS } from './harness.mjs';

const LONG_MS = 120_000;
const SHELL_WAIT_MS = 90_000;
// A release the launcher offers without a mod loader, so the first profile
// is a plain one.
const GAME_VERSION = '1.20.4';
const WINDOW = { width: 1248, height: 810 };
// The overlay's own four seconds, and the time it may take to go.
const OVERLAY_LIMIT_MS = 4500;
const MAX_ACCOUNTS_MESSAGE = 'Maximum of 20 accounts reached. Please delete an account before adding a new one.';

let fixture;
let app;
const scratch = [];

before(async () => {
  const runtimes = makeWorkDir('orvalis-runtimes');
  const world = makeWorkDir('orvalis-world');
  scratch.push(runtimes, world);
  fixture = await startFixture({
    args: ['--java-runtimes', runtimes, '--game-world', world, '--fake-game-version', GAME_VERSION, '--signin', '--web-service'],
  });
  const endpoints = {
    ...JSON.parse(readFileSync(path.join(runtimes, 'endpoints.json'), 'utf8')),
    ...JSON.parse(readFileSync(path.join(world, 'endpoints.json'), 'utf8')),
    ...(await (await fetch(`${fixture.url}/signin/endpoints.json`)).json()),
    web_service: fixture.url,
    file_host: fixture.url,
  };
  const keyring = makeWorkDir('orvalis-keyring');
  scratch.push(keyring);
  app = await startLauncher({
    endpoints,
    launcher: launcherWithKeyring(keyring),
    env: { ORVALIS_FILES_URL: fixture.url, FAKEGAME_MODE: 'wait' },
  });
  await app.page.setViewportSize(WINDOW).catch(() => undefined);
});

after(async () => {
  await app?.stop();
  await fixture?.stop();
  for (const dir of scratch) rmSync(dir, { recursive: true, force: true });
});

// Endless animations running in the window: each repaints it many times a
// second for as long as it runs.
function endlessAnimations(page) {
  return page.evaluate(() =>
    document
      .getAnimations()
      .filter((animation) => animation.playState === 'running' && animation.effect?.getTiming().iterations === Infinity)
      .map((animation) => `${animation.animationName ?? animation.id} on ${animation.effect?.target?.className ?? ''}`),
  );
}

// Waits until the overlay is shown, then until it has gone; answers how
// long it was seen and whether it reached its last caption.
async function overlayLifetime(page) {
  const overlay = page.getByTestId('launch-animation');
  await overlay.waitFor({ timeout: LONG_MS });
  const shownAt = Date.now();
  await page.getByText('HAVE FUN!').waitFor({ timeout: OVERLAY_LIMIT_MS });
  await overlay.waitFor({ state: 'detached', timeout: OVERLAY_LIMIT_MS });
  return Date.now() - shownAt;
}

describe('first start', () => {
  test('gates, an offline account, a first profile, Home and a game', { timeout: 6 * LONG_MS }, async () => {
    const { page } = app;
    // The Java gate installs the managed runtime, then Home sends a user
    // without accounts to Accounts.
    await page.getByTestId('java-setup').waitFor({ timeout: SHELL_WAIT_MS });
    await page.getByTestId('accounts-welcome').waitFor({ timeout: SHELL_WAIT_MS });
    assert.equal(page.url(), 'app://localhost/index.html#/accounts');
    await page.screenshot({ path: screenshotPath('firstrun-accounts-welcome.png') });

    // Name rules while typing; the 17th character never shows.
    await page.getByTestId('add-offline').click();
    const field = page.getByTestId('offline-username');
    await field.waitFor({ timeout: WAIT_MS });
    const error = page.getByTestId('offline-username-error');
    for (const [typed, message] of [
      ['ab', 'Username must be at least 3 characters'],
      ['a-b', 'Username can only contain letters, numbers, and underscores'],
      ['Steve Miner', 'Username can only contain letters, numbers, and underscores'],
    ]) {
      await field.fill(typed);
      await expectShown(error, `the message for "${typed}"`, (s) => s.text === message);
      await expectShown(page.getByTestId('offline-add'), `Add disabled for "${typed}"`, (s) => s.disabled);
    }
    await field.fill('');
    await field.pressSequentially('Steve_Miner_12345');
    await expectShown(field, 'the name cut at 16 characters', (s) => s.value === 'Steve_Miner_1234');
    await field.fill('Steve');
    await page.screenshot({ path: screenshotPath('firstrun-offline-dialog.png') });
    await field.press('Enter');

    // The first account leads on to a first profile.
    await page.getByTestId('profiles-welcome').waitFor({ timeout: WAIT_MS });
    assert.equal(page.url(), 'app://localhost/index.html#/profiles');
    await page.screenshot({ path: screenshotPath('firstrun-profiles-welcome.png') });
    await page.getByTestId('profiles-create-first').click();
    const version = page.getByTestId('profile-version');
    await page.getByTestId('show-unsupported').check();
    await eventually('the game version listed', async () => (await version.locator(`option[value="${GAME_VERSION}"]`).count()) === 1);
    await version.selectOption(GAME_VERSION);
    await expectShown(page.getByTestId('profile-name'), 'the name from the version', (s) => s.value === '1-20-4');
    await page.getByTestId('editor-tab-performance').click();
    await page.getByTestId('memory-slider').fill('2048');
    await expectShown(page.getByTestId('memory-value'), 'the memory shown', (s) => s.text === '2.0GB');
    await page.screenshot({ path: screenshotPath('firstrun-profile-editor.png') });
    await page.getByTestId('profile-save').click();

    // Home, with the new profile's version still to install.
    const play = page.getByTestId('play-button');
    await play.filter({ hasText: 'Download & Play' }).waitFor({ timeout: WAIT_MS });
    assert.equal(page.url(), 'app://localhost/index.html#/');
    await page.screenshot({ path: screenshotPath('firstrun-home.png') });
    // Idle, Home animates nothing endlessly; the 3D model's area ends above
    // the Play button.
    assert.deepEqual(await endlessAnimations(page), []);
    const { box: viewer } = await expectShown(page.getByTestId('player-card-viewer'), 'the model area', (s) => s !== null);
    const { box: button } = await expectShown(play, 'the Play button', (s) => s !== null);
    assert.ok(viewer.y + viewer.height <= button.y, `the model area reaches ${viewer.y + viewer.height}, the button starts at ${button.y}`);
    const profiles = await app.invoke('get_profiles');
    assert.deepEqual(
      profiles.value.map((p) => [p.name, p.version, p.memory, p.modLoader]),
      [['1-20-4', GAME_VERSION, 2048, 'vanilla']],
    );

    // Play from the keyboard: install, overlay, and the game keeps running
    // after the overlay has gone.
    await play.focus();
    await page.keyboard.press('Enter');
    const seen = await overlayLifetime(page);
    assert.ok(seen <= OVERLAY_LIMIT_MS, `the overlay was seen for ${seen} ms`);
    await page.getByTestId('elapsed').waitFor({ timeout: LONG_MS });
    assert.equal((await app.invoke('is_game_running')).value, true);
    await page.screenshot({ path: screenshotPath('firstrun-playing.png') });
    assert.deepEqual(await endlessAnimations(page), []);
    assert.match(app.log(), /Setting user: Steve|Game process spawned successfully/);
    await app.invoke('kill_game');
    await play.filter({ hasText: 'PLAY' }).waitFor({ timeout: WAIT_MS });
  });

  test("the page's own fonts: Inter, and a Devanagari face for Hindi", async () => {
    const { page } = app;
    const loaded = await page.evaluate(async () => {
      await document.fonts.load('16px "Inter Variable"', 'Play');
      await document.fonts.load('16px "Noto Sans Devanagari Variable"', 'खेलें');
      return [...document.fonts].filter((face) => face.status === 'loaded').map((face) => face.family.replaceAll('"', ''));
    });
    assert.ok(loaded.includes('Inter Variable'), loaded.join(', '));
    assert.ok(loaded.includes('Noto Sans Devanagari Variable'), loaded.join(', '));
    assert.match(await page.evaluate(() => getComputedStyle(document.body).fontFamily), /^"?Inter Variable"?,/);
    await page.getByTestId('language-menu').click();
    await page.getByTestId('language-hi').click();
    await expectShown(page.getByTestId('nav-home'), 'Hindi labels', (s) => /[\u0900-\u097F]/.test(s.text));
    await page.screenshot({ path: screenshotPath('firstrun-hindi.png') });
    await page.getByTestId('language-menu').click();
    await page.getByTestId('language-en').click();
    await expectShown(page.getByTestId('nav-home'), 'English labels', (s) => s.text.trim() === 'Home');
  });

  test('20 accounts refuse a 21st', { timeout: 2 * LONG_MS }, async () => {
    const { page } = app;
    const now = new Date().toISOString();
    const stored = (await app.invoke('get_accounts')).value;
    const extra = Array.from({ length: 19 }, (_, i) => ({
      id: `offline-extra-${i}`,
      type: 'OFFLINE',
      profile: { username: `Extra${i}`, uuid: `00000000-0000-3000-8000-0000000000${String(i).padStart(2, '0')}` },
      authState: 'offline',
      createdAt: now,
      lastUsedAt: now,
    }));
    assert.equal((await app.invoke('save_accounts', { accountsData: { ...stored, accounts: [...stored.accounts, ...extra] } })).ok, true);
    await page.getByTestId('nav-accounts').click();
    await eventually('twenty rows', async () => (await page.getByTestId('account-row').count()) === 20);
    await page.getByTestId('add-offline').click();
    await page.getByTestId('offline-username').fill('OneTooMany');
    await page.getByTestId('offline-add').click();
    await expectShown(page.getByTestId('accounts-error'), 'the limit banner', (s) => s.text === MAX_ACCOUNTS_MESSAGE);
    await page.keyboard.press('Escape');
    await page.getByTestId('add-microsoft').click();
    await page.getByTestId('microsoft-sign-in').click();
    await expectShown(page.getByTestId('accounts-error'), 'the limit banner', (s) => s.text === MAX_ACCOUNTS_MESSAGE);
    await page.keyboard.press('Escape');
    assert.equal((await app.invoke('get_accounts')).value.accounts.length, 20);
    assert.doesNotMatch(app.output(), /Opening OAuth webview/);
    // Back to the one account the user made.
    assert.equal((await app.invoke('save_accounts', { accountsData: stored })).ok, true);
    await page.getByTestId('nav-home').click();
    await page.getByTestId('nav-accounts').click();
    await eventually('one row', async () => (await page.getByTestId('account-row').count()) === 1);
  });

  test('a Microsoft account through the sign-in window, made active and removed', { timeout: 2 * LONG_MS }, async () => {
    const { page } = app;
    await page.getByTestId('add-microsoft').click();
    await page.getByTestId('microsoft-dialog').waitFor({ timeout: WAIT_MS });
    await page.screenshot({ path: screenshotPath('accounts-microsoft-dialog.png') });
    await page.getByTestId('microsoft-sign-in').click();
    await eventually('the second account', async () => (await page.getByTestId('account-row').count()) === 2, LONG_MS);
    assert.equal(await page.getByTestId('microsoft-dialog').count(), 0);
    const rows = page.getByTestId('account-row');
    assert.deepEqual(await page.getByTestId('account-name').allTextContents(), ['Steve', 'Alex']);
    assert.match(app.output(), /Opening OAuth webview with URL: \[OAuth URL generated\]/);
    await page.screenshot({ path: screenshotPath('accounts-two-accounts.png') });

    await rows.nth(1).getByTestId('account-set-active').click();
    const alex = await expectShown(rows.nth(1), 'Alex active', (s) => s.attrs['data-active'] === 'true');
    assert.equal((await app.invoke('get_accounts')).value.activeAccountId, alex.attrs['data-account-id']);
    await expectShown(page.getByTestId('account-menu'), 'Alex in the top bar', (s) => s.text.includes('Alex'));

    await rows.nth(1).getByTestId('account-remove').click();
    const confirm = page.getByRole('alertdialog');
    await expectShown(confirm, 'the question naming Alex', (s) => /remove the account "Alex"\?/.test(s.text));
    await confirm.getByRole('button', { name: 'Delete' }).click();
    await eventually('one account left', async () => (await page.getByTestId('account-row').count()) === 1);
    await expectShown(rows.first(), 'Steve active again', (s) => s.attrs['data-active'] === 'true');
    const left = (await app.invoke('get_accounts')).value;
    assert.deepEqual(left.accounts.map((a) => a.profile.username), ['Steve']);
    assert.equal(left.activeAccountId, left.accounts[0].id);
    await page.screenshot({ path: screenshotPath('accounts-list.png') });
  });
});
