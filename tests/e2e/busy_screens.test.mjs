// Screens while work runs, in the real launcher window against the
// fixture's services:
// - the screen tabs do not move while the window fills in, so the first
//   click lands on the tab aimed at;
// - Settings: a change made while the main Java runtime downloads (the
//   fixture holds its archive) survives the save that ends the download;
// - the profile editor closes (Escape) while its save waits for a held
//   preset mod; the save goes on and its outcome arrives as a toast;
// - the Accounts screen shows each failure inside the dialog that caused
//   it, where the pointer reaches it, not under the dialog's backdrop: a
//   sign-in whose token exchange fails, and the 20-account limit.
import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { eventually, expectShown, freePort, makeWorkDir, screenshotPath, shown, startFixture, startLauncher, WAIT_MS } from './harness.mjs';

const LONG_MS = 120_000;
const MAX_TAB_NUDGE_PX = 16;
const SHELL_WAIT_MS = 90_000;
const MAX_ACCOUNTS_MESSAGE = 'Maximum of 20 accounts reached. Please delete an account before adding a new one.';
// A mod of the visual preset, held until the test has closed the editor.
const HELD_MOD = '/modrinth/files/V-iris/iris-1.0.0.jar';

let fixture;
let app;
let page;
const scratch = [];

function offlineAccounts(count) {
  const now = new Date().toISOString();
  const accounts = Array.from({ length: count }, (_, i) => ({
    id: `offline-player-${i}`,
    type: 'OFFLINE',
    profile: { username: `Player${i}`, uuid: `00000000-0000-3000-8000-0000000000${String(i).padStart(2, '0')}` },
    authState: 'offline',
    createdAt: now,
    lastUsedAt: now,
  }));
  return { activeAccountId: accounts[0].id, accounts };
}

before(async () => {
  const runtimes = makeWorkDir('orvalis-runtimes');
  const world = makeWorkDir('orvalis-world');
  const repo = makeWorkDir('orvalis-repo');
  scratch.push(runtimes, world, repo);
  fixture = await startFixture({
    args: [
      '--java-runtimes', runtimes, '--hold-java-runtime', '27',
      '--game-world', world, '--loaders', '--fabric',
      '--mod-repository', repo, '--hold-mod-file', HELD_MOD,
      '--signin',
    ],
  });
  const endpoints = {
    ...JSON.parse(readFileSync(path.join(runtimes, 'endpoints.json'), 'utf8')),
    ...JSON.parse(readFileSync(path.join(world, 'endpoints.json'), 'utf8')),
    ...JSON.parse(readFileSync(path.join(repo, 'endpoints.json'), 'utf8')),
    ...(await (await fetch(`${fixture.url}/signin/endpoints.json`)).json()),
    // The sign-in window gets its code; the token exchange finds nobody.
    microsoft_token: `http://127.0.0.1:${await freePort()}/oauth20_token.srf`,
  };
  app = await startLauncher({
    endpoints,
    env: { ORVALIS_FILES_URL: readFileSync(path.join(repo, 'files_url.txt'), 'utf8') },
    seed: async ({ cli }) => {
      await cli('save_accounts', { accountsData: offlineAccounts(19) });
      const settings = await cli('get_settings');
      // Past the Java gate on the system's Java; the main runtime is not installed.
      await cli('save_settings', { settings: { ...settings, javaSetupComplete: true, useSystemJava: true, discordRichPresence: true } });
    },
  });
  page = app.page;
  await page.getByTestId('app-shell').waitFor({ timeout: SHELL_WAIT_MS });
});

after(async () => {
  await app?.stop();
  await fixture?.stop();
  for (const dir of scratch) rmSync(dir, { recursive: true, force: true });
});

// The failure notice as the user sees it: inside `dialog`, the topmost
// element at its centre, and not hidden from assistive technology.
async function failureSeenIn(dialog) {
  const notice = await expectShown(dialog.getByTestId('accounts-error'), 'the failure notice', (s) => s !== null, LONG_MS);
  assert.equal(notice.onTop, true, 'the failure lies under something else');
  return notice.text.trim();
}

// The layout shifts the page recorded since it loaded that moved the screen
// tabs, each as { at, moved } (ms since load, horizontal px).
async function screenTabShifts() {
  return page.evaluate(
    () =>
      new Promise((resolve) => {
        const found = [];
        new PerformanceObserver((list) => {
          for (const entry of list.getEntries()) {
            for (const source of entry.sources ?? []) {
              const node = source.node;
              const isTabs = node?.nodeName === 'NAV' || Boolean(node?.dataset?.testid?.startsWith('nav-'));
              const moved = Math.round(source.currentRect.x - source.previousRect.x);
              if (isTabs && moved !== 0) found.push({ at: Math.round(entry.startTime), moved });
            }
          }
        }).observe({ type: 'layout-shift', buffered: true });
        setTimeout(() => resolve(found), 200);
      }),
  );
}

describe('screens while work runs', () => {
  // A first click on a screen's tab, made as soon as the window shows, lands
  // on that tab: nothing that arrives later (the logo's picture, the active
  // account's name and head) moves the tabs sideways under the pointer.
  test('the screen tabs stay where they were drawn while the window fills in', async () => {
    await eventually('the account menu filled in', async () => (await shown(page.getByTestId('account-menu')))?.text.includes('Player0'));
    // The page's own font arriving may nudge them a few pixels; a click
    // aimed at a tab's centre stays on that tab while a shift is well under
    // half the narrowest tab (about 70 px).
    const shifts = await screenTabShifts();
    assert.ok(
      shifts.every(({ moved }) => Math.abs(moved) <= MAX_TAB_NUDGE_PX),
      `the tabs moved under the pointer: ${JSON.stringify(shifts)}`,
    );
  });

  test('a setting changed while the main runtime downloads is kept', { timeout: 2 * LONG_MS }, async () => {
    await page.getByTestId('nav-settings').click();
    await page.getByTestId('settings-screen').waitFor({ timeout: WAIT_MS });
    await page.getByTestId('java-advanced-toggle').click();
    await page.getByTestId('java-download-now').click();
    // The button says it is downloading until the first progress arrives,
    // then gives way to the progress bar; either shows the download running.
    await eventually('the download running', async () =>
      (await shown(page.getByTestId('java-download-progress'))) !== null ||
      Boolean((await shown(page.getByTestId('java-download-now')))?.text.includes('Downloading')),
    );

    await page.getByTestId('switch-discord').click();
    await eventually('Discord presence saved off', async () => (await app.cli('get_settings')).discordRichPresence === false);
    await page.screenshot({ path: screenshotPath('busy-settings-downloading.png') });

    assert.equal((await fetch(`${fixture.url}/java/_release`, { method: 'POST' })).ok, true);
    await page.getByTestId('java-installed-card').waitFor({ timeout: LONG_MS });
    const settings = await eventually('the runtime recorded', async () => {
      const now = await app.cli('get_settings');
      return now.javaSetupComplete && !now.useSystemJava && now;
    });
    assert.equal(settings.discordRichPresence, false);
    assert.equal(settings.javaPath, 'auto');
    await expectShown(page.getByTestId('switch-discord'), 'Discord presence shown off', (s) => s.attrs['aria-checked'] === 'false');
  });

  test('the profile editor closes while its save runs, and the outcome arrives as a toast', { timeout: 2 * LONG_MS }, async () => {
    await page.getByTestId('nav-profiles').click();
    await page.getByTestId('profiles-create-first').click();
    await page.getByTestId('profile-editor').waitFor({ timeout: WAIT_MS });
    await page.getByTestId('editor-tab-mods').click();
    await page.getByTestId('mods-to-install').waitFor({ timeout: LONG_MS });
    await page.getByTestId('profile-save').click();
    await page.getByTestId('install-progress').waitFor({ timeout: LONG_MS });
    await expectShown(page.getByTestId('profile-editor').getByRole('button', { name: 'Cancel' }), 'Cancel disabled', (s) => s.disabled);

    await page.keyboard.press('Escape');
    await page.getByTestId('profile-editor').waitFor({ state: 'detached', timeout: WAIT_MS });
    // The page is the user's again while the save goes on.
    await page.getByTestId('nav-settings').click();
    await page.getByTestId('settings-screen').waitFor({ timeout: WAIT_MS });
    await page.screenshot({ path: screenshotPath('busy-profile-saving-closed.png') });

    assert.equal((await fetch(`${fixture.url}/modrinth/_release`, { method: 'POST' })).ok, true);
    await page.getByTestId('toast').filter({ hasText: 'Profile created successfully!' }).first().waitFor({ timeout: LONG_MS });
    const profiles = (await app.invoke('get_profiles')).value;
    assert.deepEqual(profiles.map((profile) => [profile.modLoader, profile.modPreset]), [['fabric', 'visual']]);
  });

  test('the Accounts screen shows a failure in the dialog that caused it', { timeout: 2 * LONG_MS }, async () => {
    await page.getByTestId('nav-accounts').click();
    await eventually('nineteen rows', async () => (await page.getByTestId('account-row').count()) === 19);

    // A sign-in whose token exchange fails.
    await page.getByTestId('add-microsoft').click();
    const microsoft = page.getByTestId('microsoft-dialog');
    await microsoft.waitFor({ timeout: WAIT_MS });
    await page.getByTestId('microsoft-sign-in').click();
    assert.match(await failureSeenIn(microsoft), /^Authentication failed: /);
    await page.screenshot({ path: screenshotPath('busy-accounts-signin-failed.png') });
    await page.keyboard.press('Escape');
    await microsoft.waitFor({ state: 'detached', timeout: WAIT_MS });

    // The twentieth account, then the limit, with the typed name kept.
    await page.getByTestId('add-offline').click();
    await page.getByTestId('offline-username').fill('Twentieth');
    await page.getByTestId('offline-add').click();
    await eventually('twenty rows', async () => (await page.getByTestId('account-row').count()) === 20);
    await page.getByTestId('add-offline').click();
    const offline = page.getByTestId('offline-dialog');
    await page.getByTestId('offline-username').fill('OneTooMany');
    await page.getByTestId('offline-add').click();
    assert.equal(await failureSeenIn(offline), MAX_ACCOUNTS_MESSAGE);
    assert.equal((await shown(page.getByTestId('offline-username')))?.value, 'OneTooMany');
    await page.screenshot({ path: screenshotPath('busy-accounts-limit.png') });
    await page.keyboard.press('Escape');
    await offline.waitFor({ state: 'detached', timeout: WAIT_MS });

    await page.getByTestId('add-microsoft').click();
    await page.getByTestId('microsoft-sign-in').click();
    assert.equal(await failureSeenIn(microsoft), MAX_ACCOUNTS_MESSAGE);
    await page.keyboard.press('Escape');
    assert.equal((await app.invoke('get_accounts')).value.accounts.length, 20);
  });
});
