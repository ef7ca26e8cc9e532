// The Profiles screen in the real launcher window against the fixture's game
// world, Fabric service and mod repository: a Fabric profile created in the
// editor, its card's actions, and its mod manager showing the mods the
// repository installed (a mod and its required dependency) and removing one.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { eventually, expectShown, makeWorkDir, screenshotPath, startFixture, startLauncher, WAIT_MS } from './harness.mjs';
import { offlineAccountsData } from './home_seed.mjs';

const GAME_VERSION = '1.21.1';
const LONG_MS = 120_000;

let fixture;
let app;
let page;

before(async () => {
  const world = makeWorkDir('orvalis-world');
  const repo = makeWorkDir('orvalis-repo');
  fixture = await startFixture({
    args: ['--game-world', world, '--fake-game-version', GAME_VERSION, '--fabric', '--mod-repository', repo],
  });
  const endpoints = {
    ...JSON.parse(readFileSync(path.join(world, 'endpoints.json'), 'utf8')),
    ...JSON.parse(readFileSync(path.join(repo, 'endpoints.json'), 'utf8')),
  };
  app = await startLauncher({
    endpoints,
    seed: async ({ cli }) => {
      await cli('save_accounts', { accountsData: offlineAccountsData() });
      const settings = await cli('get_settings');
      await cli('save_settings', { settings: { ...settings, javaSetupComplete: true, useSystemJava: true } });
    },
  });
  page = app.page;
  await page.getByTestId('app-shell').waitFor({ timeout: 60_000 });
});

after(async () => {
  await app?.stop();
  await fixture?.stop();
});

describe('profiles screen', () => {
  test('a Fabric profile is created in the editor and its mods are managed', { timeout: 4 * LONG_MS }, async () => {
    await page.getByTestId('nav-profiles').click();
    await page.getByTestId('profiles-welcome').waitFor({ timeout: WAIT_MS });
    await page.getByTestId('profiles-create-first').click();
    const version = page.getByTestId('profile-version');
    await eventually('the game version listed', async () => (await version.locator(`option[value="${GAME_VERSION}"]`).count()) === 1);
    await version.selectOption(GAME_VERSION);
    await expectShown(page.getByTestId('profile-name'), 'the name from the version', (s) => s.value === '1-21-1');
    await page.getByTestId('editor-tab-mods').click();
    await page.getByTestId('preset-card-none').click();
    await page.getByTestId('editor-tab-basic').click();
    await page.screenshot({ path: screenshotPath('profiles-editor.png') });
    await page.getByTestId('profile-save').click();

    // The first profile leads Home; its loader was installed on the way.
    await page.getByTestId('play-button').waitFor({ timeout: LONG_MS });
    const [profile] = await app.cli('get_profiles');
    assert.deepEqual([profile.name, profile.version, profile.modLoader, profile.modPreset], ['1-21-1', GAME_VERSION, 'fabric', 'none']);
    assert.equal(await app.cli('is_fabric_installed', { minecraftVersion: GAME_VERSION }), true);

    // A mod with its required dependency, from the repository.
    const installed = await app.cli('install_custom_mod', {
      profileId: profile.id, slug: 'core-lib', minecraftVersion: GAME_VERSION, installDependencies: true,
    });
    assert.equal(installed.success, true);

    await page.getByTestId('nav-profiles').click();
    const card = page.getByTestId('profile-card');
    await expectShown(card, 'the profile card', (s) => /1-21-1.*ACTIVE.*1\.21\.1.*Fabric/s.test(s.text));
    await page.screenshot({ path: screenshotPath('profiles-screen.png') });

    await page.getByTestId('profile-mods').click();
    await page.getByTestId('mod-manager').waitFor({ timeout: WAIT_MS });
    const mods = page.getByTestId('installed-mod');
    await eventually('both mods listed', async () => (await mods.count()) === 2);
    // The fixture's repository names each mod after its version.
    const tracked = await app.cli('get_profile_custom_mods', { profileId: profile.id });
    assert.deepEqual(tracked.map((mod) => mod.slug).sort(), ['base-api', 'core-lib']);
    const core = tracked.find((mod) => mod.slug === 'core-lib');
    const texts = await mods.allTextContents();
    for (const mod of tracked) assert.ok(texts.some((text) => text.includes(mod.name)), `${mod.name} in ${texts.join(' | ')}`);
    await page.screenshot({ path: screenshotPath('profiles-mod-manager.png') });

    await mods.filter({ hasText: core.name }).getByTestId('installed-mod-remove').click();
    await page.locator('[data-testid="toast"]:not([inert])').filter({ hasText: `${core.name} removed successfully` }).waitFor({ timeout: WAIT_MS });
    await eventually('one mod left', async () => (await mods.count()) === 1);
    const left = await app.cli('get_profile_custom_mods', { profileId: profile.id });
    assert.deepEqual(left.map((mod) => mod.slug), ['base-api']);
  });
});
