// The mod manager in the real window on a virtual display at 1024 by 650,
// keyboard first, while the mod repository answers a mod's version list
// with 503 (as its front end does when the service is down): the details
// and the install say the repository could not be reached, never that the
// mod has no version for the game, and nothing is written to the profile.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { eventually, expectShown, makeWorkDir, screenshotPath, startFixture, startLauncher, WAIT_MS } from './harness.mjs';
import { offlineAccountsData } from './home_seed.mjs';

const LONG_MS = 120_000;
const SMALLEST_WINDOW = { width: 1024, height: 650 };
const LISTING = '/modrinth/v2/project/core-lib/version';
const UNREACHABLE = "Could not reach the mod repository to read the mod's versions.";

let fixture;
let app;

before(async () => {
  const repo = makeWorkDir('orvalis-repo');
  fixture = await startFixture({
    args: ['--mod-repository', repo],
    routes: {
      persistentFaults: {
        [LISTING]: { status: 503, contentType: 'text/html; charset=UTF-8', body: '<html><body><h1>503 Service Temporarily Unavailable</h1></body></html>' },
      },
    },
  });
  app = await startLauncher({
    display: true,
    endpoints: JSON.parse(readFileSync(path.join(repo, 'endpoints.json'), 'utf8')),
    seed: async ({ cli }) => {
      await cli('save_accounts', { accountsData: offlineAccountsData() });
      const settings = await cli('get_settings');
      await cli('save_settings', { settings: { ...settings, javaSetupComplete: true, useSystemJava: true } });
      await cli('create_profile', {
        name: 'Outage', accountId: '', version: '1.21.1', javaPath: 'auto', memory: 2048, modLoader: 'fabric', modPreset: 'none',
      });
    },
  });
  await app.page.setViewportSize(SMALLEST_WINDOW);
});

after(async () => {
  await app?.stop();
  await fixture?.stop();
});

describe('mod repository outage', () => {
  test('the details and the install say the repository could not be reached', { timeout: 2 * LONG_MS }, async () => {
    const { page } = app;
    await page.getByTestId('app-shell').waitFor({ timeout: 60_000 });
    await page.getByTestId('nav-profiles').press('Enter');
    await page.getByTestId('profile-mods').press('Enter');
    await page.getByTestId('mod-manager').waitFor({ timeout: WAIT_MS });
    await page.getByTestId('mods-tab-browse').press('Enter');
    await page.getByTestId('mods-search').pressSequentially('core');
    const coreLib = page.getByTestId('mod-result').filter({ hasText: 'Core Lib' });
    await coreLib.waitFor({ timeout: WAIT_MS });
    await coreLib.press('Enter');

    const details = page.getByTestId('mod-details');
    await expectShown(details.getByTestId('mod-dependencies-unread'), 'the dependencies unread', (s) => s.text === UNREACHABLE);
    assert.equal(await details.getByText('No dependencies required').count(), 0);
    await page.screenshot({ path: screenshotPath('mod-repository-outage-details-1024x650.png') });

    await details.getByTestId('mod-install').press('Enter');
    const toast = page.locator('[data-testid="toast"]:not([inert])').filter({ hasText: UNREACHABLE });
    await expectShown(toast, 'the failure toast', (s) => s.visible && s.box.x + s.box.width <= SMALLEST_WINDOW.width);
    await page.screenshot({ path: screenshotPath('mod-repository-outage-install-1024x650.png') });
    assert.equal(await page.getByText(/No compatible version/).count(), 0);

    // The listing was asked for, and the outage named in the log.
    const asked = await eventually('the listing requests', async () => {
      const paths = await (await fetch(`${fixture.url}/modrinth/_requests`)).json();
      return paths.filter((p) => p === LISTING).length >= 2 && paths;
    });
    assert.ok(asked.length > 0);
    await eventually('the outage in the log', () =>
      readFileSync(app.logFile, 'utf8').includes('Failed to fetch versions of core-lib: HTTP 503 Service Unavailable'),
    );
    const profile = path.join(app.homeDir, '.orvalis', 'profiles', 'Outage');
    const mods = path.join(profile, 'mods');
    assert.deepEqual(existsSync(mods) ? readdirSync(mods) : [], []);
    assert.equal(existsSync(path.join(profile, 'mods.json')), false);
  });
});
