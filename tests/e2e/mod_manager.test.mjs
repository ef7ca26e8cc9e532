// A Fabric profile's mod manager and its card in the real launcher window,
// against the fixture's game world and mod repository: a mod searched in
// the window, its details with its dependency, installed with it (progress,
// then both in the installed tab, the folder and mods.json), a local JAR
// added through the file chooser and mods removed again; verify and repair
// from the card; the account each card plays with and the editor's account
// list.
import assert from 'node:assert/strict';
import { existsSync, lstatSync, mkdirSync, readFileSync, readdirSync, renameSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { eventually, expectShown, makeWorkDir, screenshotPath, startFixture, startLauncher, WAIT_MS } from './harness.mjs';

const GAME_VERSION = '1.21.1';
const LONG_MS = 120_000;
const TESTER = 'offline-11111111-2222-3333-8444-555555555555';
const ALEX = 'offline-66666666-7777-4888-8999-000000000000';
// The requested mod's file is held back until the test lets it go, so its
// install stands at its step "Installing core-lib..." while the window is
// looked at.
const HELD_FILE = '/modrinth/files/V-core-1/core-lib-3.0.1.jar';

let fixture;
let app;
let page;
let jars;
const localJar = () => path.join(jars, 'Sodium-Extra-0.5.1.jar');
const gameDir = () => path.join(app.homeDir, '.orvalis');
const profileDir = (id) => path.join(gameDir(), 'profiles', id);
const modFiles = (id) => readdirSync(path.join(profileDir(id), 'mods')).sort();
const modsJson = (id) => JSON.parse(readFileSync(path.join(profileDir(id), 'mods.json'), 'utf8')).custom_mods;
// A toast on its way out is marked inert by the animation library while it
// fades, and one that was on screen before the action that should bring it
// is marked seen (clickForToast): an earlier toast of the same text may
// still be showing or leaving, and must not stand in for the new one.
const toast = (text) => page.locator('[data-testid="toast"]:not([inert]):not([data-seen])').filter({ hasText: text });
async function clickForToast(target) {
  await page.evaluate(() => document.querySelectorAll('[data-testid="toast"]').forEach((t) => t.setAttribute('data-seen', '')));
  await target.click();
}
// Whether the image in `where` has loaded (the icon, not its placeholder).
const iconShown = (where) => where.locator('img').evaluateAll((imgs) => imgs.length > 0 && imgs[0].complete && imgs[0].naturalWidth > 0);
const searches = async () => (await fetch(`${fixture.url}/modrinth/_searches`)).json();

function account(id, username) {
  const now = new Date().toISOString();
  return { id, type: 'OFFLINE', profile: { username, uuid: id.slice('offline-'.length) }, authState: 'offline', createdAt: now, lastUsedAt: now };
}

before(async () => {
  const world = makeWorkDir('orvalis-world');
  const repo = makeWorkDir('orvalis-repo');
  jars = makeWorkDir('orvalis-jars');
  writeFileSync(localJar(), Buffer.alloc(1500, 7));
  fixture = await startFixture({
    args: ['--game-world', world, '--fake-game-version', GAME_VERSION, '--fabric', '--mod-repository', repo, '--hold-mod-file', HELD_FILE],
  });
  const endpoints = {
    ...JSON.parse(readFileSync(path.join(world, 'endpoints.json'), 'utf8')),
    ...JSON.parse(readFileSync(path.join(repo, 'endpoints.json'), 'utf8')),
  };
  app = await startLauncher({
    endpoints,
    // The file chooser of this test build answers with the local JAR.
    env: { ORVALIS_TEST_DIALOG_ANSWER: localJar() },
    seed: async ({ cli }) => {
      await cli('save_accounts', { accountsData: { accounts: [account(TESTER, 'Tester'), account(ALEX, 'Alex')], activeAccountId: TESTER } });
      const settings = await cli('get_settings');
      await cli('save_settings', { settings: { ...settings, javaSetupComplete: true, useSystemJava: true } });
      const profile = { version: GAME_VERSION, javaPath: 'auto', memory: 2048, modPreset: 'none' };
      await cli('create_profile', { ...profile, name: 'Modded', accountId: '', modLoader: 'fabric' });
      await cli('create_profile', { ...profile, name: 'PvP', accountId: ALEX, modLoader: 'vanilla' });
      await cli('download_version', { versionId: GAME_VERSION });
    },
  });
  page = app.page;
  await page.getByTestId('app-shell').waitFor({ timeout: 60_000 });
  await page.getByTestId('nav-profiles').click();
  await eventually('both profile cards', async () => (await page.getByTestId('profile-card').count()) === 2);
});

after(async () => {
  await app?.stop();
  await fixture?.stop();
  if (jars) rmSync(jars, { recursive: true, force: true });
});

const card = (name) => page.getByTestId('profile-card').filter({ hasText: name });

describe('profile cards', () => {
  test('each card names the account it plays with, and the editor shows it', { timeout: LONG_MS }, async () => {
    await expectShown(card('Modded').getByTestId('profile-account'), 'the account line of Modded', (s) => s.text === '↻ Tester');
    await expectShown(card('PvP').getByTestId('profile-account'), 'the account line of PvP', (s) => s.text === 'Alex');
    // The player heads, drawn from the default skin for offline accounts.
    await expectShown(card('Modded').getByRole('img', { name: 'Tester' }), 'the head of Tester', (s) => s.attrs.width === '48');
    assert.equal(await card('PvP').getByRole('img', { name: 'Alex' }).count(), 1);
    await page.screenshot({ path: screenshotPath('mod-manager-profile-cards.png') });

    await card('PvP').getByTestId('profile-edit').click();
    const field = page.getByTestId('profile-account-select');
    await expectShown(field, 'the account in the editor, fixed', (s) => s.text.includes('Alex(OFFLINE)') && s.disabled);
    await page.screenshot({ path: screenshotPath('mod-manager-editor-account.png') });
    await page.getByTestId('profile-editor').getByRole('button', { name: 'Cancel' }).click();
    await page.getByTestId('profile-editor').waitFor({ state: 'detached', timeout: WAIT_MS });
  });

  test('verify and repair show their toasts, and a deleted library comes back', { timeout: LONG_MS }, async () => {
    const description = JSON.parse(readFileSync(path.join(gameDir(), 'versions', GAME_VERSION, `${GAME_VERSION}.json`), 'utf8'));
    const library = path.join(gameDir(), 'libraries', description.libraries.find((lib) => lib.downloads?.artifact).downloads.artifact.path);
    const bytes = readFileSync(library);

    const verify = card('Modded').getByTestId('profile-verify');
    await clickForToast(verify);
    const { text: healthy } = await expectShown(toast(`✓ ${GAME_VERSION} is healthy — all `), 'the healthy toast', (s) => s !== null);
    const [, verified, total] = healthy.match(/all (\d+)\/(\d+) verified\./);
    assert.equal(verified, total);
    await expectShown(verify, 'the verify button back', (s) => !s.disabled);

    rmSync(library);
    await clickForToast(verify);
    await toast('Found 1 issues. Repairing...').waitFor({ timeout: WAIT_MS });
    await toast(`✓ Repaired 1 files. ${total}/${total} now verified.`).waitFor({ timeout: LONG_MS });
    await page.screenshot({ path: screenshotPath('mod-manager-repair-toasts.png') });
    assert.deepEqual(readFileSync(library), bytes);
  });
});

describe('mod manager', () => {
  test('a mod is searched, installed with its dependency, a local JAR added and mods removed', { timeout: 2 * LONG_MS }, async () => {
    await card('Modded').getByTestId('profile-mods').click();
    const manager = page.getByTestId('mod-manager');
    await manager.waitFor({ timeout: WAIT_MS });
    await manager.getByText('No Mods Installed').waitFor({ timeout: WAIT_MS });
    // A file that came another way (a disabled preset mod) shows apart after a refresh.
    mkdirSync(path.join(profileDir('Modded'), 'mods'), { recursive: true });
    writeFileSync(path.join(profileDir('Modded'), 'mods', 'fast-render-2.0.jar.disabled'), 'jar');
    await manager.getByRole('button', { name: 'Refresh' }).click();
    await page.getByTestId('preset-mod-files').getByText('fast-render-2.0.jar.disabled').waitFor({ timeout: WAIT_MS });
    await expectShown(page.getByTestId('mods-tab-installed'), 'one file counted', (s) => s.text === 'Installed (1)');

    // Browse: the most downloaded mods first, then a search typed key by key.
    await page.getByTestId('mods-tab-browse').click();
    const results = page.getByTestId('mod-result');
    await page.getByText('Popular Mods').waitFor({ timeout: WAIT_MS });
    await eventually('a first page of 20', async () => (await results.count()) === 20);
    // Scrolled down, the list asks for the next page and ends there.
    await results.last().scrollIntoViewIfNeeded();
    await page.getByText('No more mods to load').waitFor({ timeout: WAIT_MS });
    assert.ok((await results.count()) > 20);
    const popular = await searches();
    assert.deepEqual(popular.map((s) => [s.query, s.offset]), [['', '0'], ['', '20']]);
    const searchesBefore = popular.length;
    await page.getByTestId('mods-search').pressSequentially('core');
    const coreLib = results.filter({ hasText: 'Core Lib' });
    await coreLib.waitFor({ timeout: WAIT_MS });
    await eventually('only matching results', async () => (await results.allTextContents()).every((text) => /core/i.test(text)));
    // The typed text was searched (and, however slowly the keys came, only
    // what the field held at a pause), with the profile's version and loader.
    const typedSearches = await eventually('the search for the whole text', async () => {
      const since = (await searches()).slice(searchesBefore);
      return since.at(-1)?.query === 'core' && since;
    });
    assert.ok(typedSearches.every((s) => 'core'.startsWith(s.query)), JSON.stringify(typedSearches));
    assert.deepEqual(
      [typedSearches.at(-1)].map((s) => [s.query, s.offset, s.limit, s.facets]),
      [['core', '0', '20', `[["project_type:mod"],["categories:fabric"],["versions:${GAME_VERSION}"]]`]],
    );
    // The repository's icons load under the page's policy.
    await eventually('the result icon', () => iconShown(coreLib));
    await page.screenshot({ path: screenshotPath('mod-manager-search.png') });

    // Details: the required dependency, and the install counts it.
    await coreLib.click();
    const details = page.getByTestId('mod-details');
    await expectShown(details.getByTestId('mod-dependencies'), 'the required dependency', (s) => /Base API\s*Required/.test(s.text));
    const install = details.getByTestId('mod-install');
    await expectShown(install, 'the install counting it', (s) => s.text === 'Install with 1 dependencies');
    await expectShown(details, 'the details', (s) => /Core Lib.*author-P-core.*Modrinth.*A mod of the test repository\./s.test(s.text));
    await page.screenshot({ path: screenshotPath('mod-manager-details.png') });

    await install.click();
    const progress = details.getByTestId('mod-install-progress');
    // Held by the fixture half way: its dependency is in, the mod is not.
    await expectShown(progress, 'the install half way', (s) => /Installing core-lib\.\.\.50%/.test(s.text));
    await page.screenshot({ path: screenshotPath('mod-manager-install-progress.png') });
    assert.equal(existsSync(path.join(profileDir('Modded'), 'mods', 'base-api-0.92.0.jar')), true);
    await fetch(`${fixture.url}/modrinth/_release`, { method: 'POST' });
    await toast('Core Lib installed successfully').waitFor({ timeout: LONG_MS });
    await details.getByText('Select a mod to view details').waitFor({ timeout: WAIT_MS });
    assert.equal(await coreLib.getByText('Installed').count(), 1);

    // A mod needing the installed one: its dependency is marked as there.
    await page.getByTestId('mods-search').fill('atlas');
    const atlas = results.filter({ hasText: 'Atlas Mod' });
    await atlas.click();
    await details.getByTestId('mod-dependencies').getByLabel('Already installed').waitFor({ timeout: WAIT_MS });
    await expectShown(details.getByTestId('mod-dependencies'), 'the dependency marked', (s) => /^DependenciesCore Lib✓$/.test(s.text));
    await expectShown(details.getByTestId('mod-install'), 'a plain install', (s) => s.text === 'Install Mod');
    await page.getByTestId('mods-search').fill('core');
    await coreLib.waitFor({ timeout: WAIT_MS });

    // Both mods, in the folder, in mods.json and in the installed tab.
    assert.deepEqual(modFiles('Modded'), ['base-api-0.92.0.jar', 'core-lib-3.0.1.jar', 'fast-render-2.0.jar.disabled']);
    const tracked = modsJson('Modded');
    assert.deepEqual(tracked.map((m) => [m.slug, m.filename, m.version, m.is_manual]), [
      ['base-api', 'base-api-0.92.0.jar', '0.92.0', false],
      ['core-lib', 'core-lib-3.0.1.jar', '3.0.1', false],
    ]);
    await page.getByTestId('mods-tab-installed').click();
    const installed = page.getByTestId('installed-mod');
    await eventually('both mods listed', async () => (await installed.count()) === 2);
    await expectShown(page.getByTestId('mods-tab-installed'), 'three files counted', (s) => s.text === 'Installed (3)');
    const texts = await installed.allTextContents();
    tracked.forEach((mod, i) => assert.equal(texts[i], `${mod.name}${mod.version}`));
    await eventually('the installed mods\' icons', async () => (await iconShown(installed.first())) && iconShown(installed.nth(1)));

    // A local JAR through the file chooser.
    await clickForToast(page.getByTestId('mods-add-manual'));
    await toast('1 mod(s) added successfully').waitFor({ timeout: WAIT_MS });
    const local = installed.filter({ hasText: 'Sodium-Extra' });
    await expectShown(local, 'the local JAR listed', (s) => s.text === 'Sodium-ExtraSodium-Extra-0.5.1.jar • 1.5 KB Manual');
    assert.deepEqual(readFileSync(path.join(profileDir('Modded'), 'mods', 'Sodium-Extra-0.5.1.jar')), readFileSync(localJar()));
    assert.deepEqual(modsJson('Modded').map((m) => m.slug), ['base-api', 'core-lib', 'sodium-extra']);
    await page.screenshot({ path: screenshotPath('mod-manager-installed.png') });

    // Picked again, it is already there.
    await clickForToast(page.getByTestId('mods-add-manual'));
    await toast('1 mod(s) skipped (already installed)').waitFor({ timeout: WAIT_MS });

    // Removed from its card: file and record gone.
    await clickForToast(local.getByTestId('installed-mod-remove'));
    await toast('Sodium-Extra removed successfully').waitFor({ timeout: WAIT_MS });
    await eventually('two mods left', async () => (await installed.count()) === 2);
    assert.equal(existsSync(path.join(profileDir('Modded'), 'mods', 'Sodium-Extra-0.5.1.jar')), false);
    assert.deepEqual(modsJson('Modded').map((m) => m.slug), ['base-api', 'core-lib']);

    // Removed from the details of its search result.
    await page.getByTestId('mods-tab-browse').click();
    await coreLib.click();
    await clickForToast(details.getByTestId('mod-remove'));
    const coreName = tracked.find((m) => m.slug === 'core-lib').name;
    await toast(`${coreName} removed successfully`).waitFor({ timeout: WAIT_MS });
    await details.getByTestId('mod-install').waitFor({ timeout: WAIT_MS });
    assert.deepEqual(modFiles('Modded'), ['base-api-0.92.0.jar', 'fast-render-2.0.jar.disabled']);
    assert.deepEqual(modsJson('Modded').map((m) => m.slug), ['base-api']);

    // Escape in the search field clears the search and keeps the manager open.
    await page.getByTestId('mods-search').press('Escape');
    await expectShown(page.getByTestId('mods-search'), 'the search cleared', (s) => s.value === '');
    await page.getByText('Popular Mods').waitFor({ timeout: WAIT_MS });
    assert.equal(await manager.isVisible(), true);

    await manager.getByRole('button', { name: 'Close' }).click();
    await manager.waitFor({ state: 'detached', timeout: WAIT_MS });
  });
});

describe('a new preset for a profile with the player\'s own mods', () => {
  test('names them before saving, sets aside every file of the player\'s and deletes only the launcher\'s own', { timeout: 3 * LONG_MS }, async () => {
    // The player's own mods: one from the repository (left from the test
    // above) and a JAR added from disk, both listed; the launcher's: a
    // preset installed into the profile before.
    await card('Modded').getByTestId('profile-mods').click();
    const manager = page.getByTestId('mod-manager');
    await manager.waitFor({ timeout: WAIT_MS });
    await clickForToast(page.getByTestId('mods-add-manual'));
    await toast('1 mod(s) added successfully').waitFor({ timeout: WAIT_MS });
    await manager.getByRole('button', { name: 'Close' }).click();
    await manager.waitFor({ state: 'detached', timeout: WAIT_MS });
    const own = modsJson('Modded');
    assert.deepEqual(own.map((m) => m.filename), ['base-api-0.92.0.jar', 'Sodium-Extra-0.5.1.jar']);
    const placed = await app.invoke('install_mod_preset', { profileId: 'Modded', presetId: 'performance', minecraftVersion: GAME_VERSION, modLoader: 'fabric' }, LONG_MS);
    assert.ok(placed.ok && placed.value.installed.includes('lithium'), JSON.stringify(placed));
    const mods = path.join(profileDir('Modded'), 'mods');
    const players = ['base-api-0.92.0.jar', 'Sodium-Extra-0.5.1.jar', 'fast-render-2.0.jar.disabled'];
    // A preset JAR the player turned off by hand is the player's choice now.
    renameSync(path.join(mods, 'lithium-1.0.0.jar'), path.join(mods, 'lithium-1.0.0.jar.disabled'));
    const launchersOwn = modFiles('Modded').filter((name) => !players.includes(name) && name.endsWith('.jar'));
    assert.ok(launchersOwn.includes('sodium-1.0.0.jar'), launchersOwn.join(', '));
    // A JAR copied in with a file manager, and a link to one kept elsewhere.
    writeFileSync(path.join(mods, 'Dropped-By-Hand-1.0.jar'), Buffer.alloc(1200, 3));
    writeFileSync(path.join(jars, 'shared-lib-2.0.jar'), Buffer.alloc(1300, 4));
    symlinkSync(path.join(jars, 'shared-lib-2.0.jar'), path.join(mods, 'shared-lib-2.0.jar'));

    await card('Modded').getByTestId('profile-edit').click();
    const editor = page.getByTestId('profile-editor');
    await editor.waitFor({ timeout: WAIT_MS });
    await page.getByTestId('editor-tab-mods').click();
    // The editor of an existing profile loads the repository's mod data on request.
    const load = page.getByTestId('load-mod-data');
    if (await load.isVisible().catch(() => false)) await load.click();
    const preset = page.getByTestId('preset-card-performance');
    await expectShown(preset, 'the preset offered', (s) => !s.disabled);
    await preset.click();
    await page.getByTestId('profile-save').click();

    const notice = page.getByTestId('set-aside-notice');
    const { text: said } = await expectShown(notice, 'the set-aside notice', (s) => s !== null);
    // Named by their file names, as the player finds them in the folder.
    for (const mod of own) assert.ok(said.includes(mod.filename), `${mod.filename} in: ${said}`);
    // The preset JAR the player disabled moves aside too, and is named.
    assert.ok(said.includes('lithium-1.0.0.jar.disabled'), said);
    assert.ok(!said.includes('Version '), said);
    assert.match(said, /"mods-set-aside"/);
    await page.screenshot({ path: screenshotPath('mod-manager-set-aside-notice.png') });
    // Nothing was touched before the answer.
    assert.deepEqual(modsJson('Modded').map((m) => m.filename), own.map((m) => m.filename));

    await clickForToast(page.getByRole('button', { name: 'Save and Move Mods' }));
    await toast('Profile updated successfully!').waitFor({ timeout: 2 * LONG_MS });
    const asideDir = path.join(profileDir('Modded'), 'mods-set-aside');
    const aside = readdirSync(asideDir).sort();
    assert.deepEqual(aside, [
      'Dropped-By-Hand-1.0.jar', 'Sodium-Extra-0.5.1.jar', 'base-api-0.92.0.jar', 'fast-render-2.0.jar.disabled',
      'lithium-1.0.0.jar.disabled', 'shared-lib-2.0.jar',
    ]);
    assert.deepEqual(readFileSync(path.join(asideDir, 'Sodium-Extra-0.5.1.jar')), readFileSync(localJar()));
    assert.ok(lstatSync(path.join(asideDir, 'shared-lib-2.0.jar')).isSymbolicLink(), 'the link moved as a link');
    assert.ok(existsSync(path.join(jars, 'shared-lib-2.0.jar')), 'the linked file stays where it was');
    // The launcher's own preset JARs were deleted, not set aside; the new
    // preset's are in the folder.
    for (const name of launchersOwn) assert.ok(!aside.includes(name), name);
    const files = modFiles('Modded');
    assert.ok(files.includes('sodium-1.0.0.jar'), files.join(', '));
    assert.ok(!files.includes('Sodium-Extra-0.5.1.jar'), files.join(', '));
    // The list names only what is in the folder.
    for (const mod of modsJson('Modded')) assert.ok(files.includes(mod.filename), mod.filename);
  });
});

describe('a preset change on a profile whose files the launcher cannot tell apart', () => {
  // Keyboard first: the editor's name field is focused when it opens.
  async function openEditor() {
    await card('Modded').getByTestId('profile-edit').click();
    const editor = page.getByTestId('profile-editor');
    await editor.waitFor({ timeout: WAIT_MS });
    return editor;
  }
  async function choosePreset(id) {
    await page.getByTestId('editor-tab-mods').click();
    const load = page.getByTestId('load-mod-data');
    if (await load.isVisible().catch(() => false)) await load.click();
    const preset = page.getByTestId(`preset-card-${id}`);
    await expectShown(preset, `the preset ${id} offered`, (s) => !s.disabled);
    await preset.focus();
    await page.keyboard.press('Enter');
  }
  const folderState = () => {
    const mods = path.join(profileDir('Modded'), 'mods');
    const aside = path.join(profileDir('Modded'), 'mods-set-aside');
    return {
      mods: readdirSync(mods).sort(),
      aside: existsSync(aside) ? readdirSync(aside).sort() : [],
      list: readFileSync(path.join(profileDir('Modded'), 'mods.json'), 'utf8'),
    };
  };

  test('a refused name moves nothing; then every file that will move is named, moves, and the mod manager says where', { timeout: 3 * LONG_MS }, async () => {
    const mods = path.join(profileDir('Modded'), 'mods');
    // The player disabled one of the preset's JARs, dropped one in by hand,
    // and broke mods.json while editing it.
    assert.ok(existsSync(path.join(mods, 'sodium-1.0.0.jar')), modFiles('Modded').join(', '));
    renameSync(path.join(mods, 'sodium-1.0.0.jar'), path.join(mods, 'sodium-1.0.0.jar.disabled'));
    writeFileSync(path.join(mods, 'Hand-Dropped-2.0.jar'), Buffer.alloc(900, 5));
    writeFileSync(path.join(profileDir('Modded'), 'mods.json'), '{"custom_mods": [');
    // A folder with files where a rename would put the profile.
    mkdirSync(path.join(gameDir(), 'profiles', 'Leftover'), { recursive: true });
    writeFileSync(path.join(gameDir(), 'profiles', 'Leftover', 'options.txt'), 'left over');
    const before = folderState();
    const jars = before.mods.filter((name) => name.endsWith('.jar') || name.endsWith('.jar.disabled'));

    // Another profile's name, and a folder in the way: refused before any
    // question or download, and the folder stays as it was.
    for (const [name, refusal] of [
      ['PvP', /already exists/],
      ['Leftover', /Failed to rename profile directory: Directory not empty \(os error 39\)/],
    ]) {
      const editor = await openEditor();
      await expectShown(page.getByTestId('profile-name'), 'the name field', (s) => s.value === 'Modded');
      await eventually('the name field focused', async () => (await page.evaluate(() => document.activeElement?.getAttribute('data-testid'))) === 'profile-name');
      await page.keyboard.press('Control+A');
      await page.keyboard.type(name);
      await choosePreset('lite');
      await page.getByTestId('profile-save').click();
      await expectShown(editor.getByTestId('inline-error'), `the refusal of ${name}`, (s) => s !== null);
      assert.match(await editor.textContent(), refusal);
      // Its advice is a new name or moving the folder, never clearing the cache.
      assert.doesNotMatch(await editor.textContent(), /clear the cache|Something Went Wrong/i);
      assert.equal(await page.getByTestId('set-aside-notice').count(), 0, 'no question before a refused change');
      await page.screenshot({ path: screenshotPath(`mod-manager-refused-${name.toLowerCase()}.png`) });
      assert.deepEqual(folderState(), before);
      await page.keyboard.press('Escape');
      await editor.waitFor({ state: 'detached', timeout: WAIT_MS });
    }

    // The change itself: the question names every file that will move.
    await openEditor();
    await choosePreset('lite');
    await page.getByTestId('profile-save').click();
    const notice = page.getByTestId('set-aside-notice');
    const { text: said } = await expectShown(notice, 'the set-aside notice', (s) => s !== null);
    for (const name of jars) assert.ok(said.includes(name), `${name} in: ${said}`);
    assert.ok(said.includes('sodium-1.0.0.jar.disabled') && said.includes('Hand-Dropped-2.0.jar'), said);
    await page.screenshot({ path: screenshotPath('mod-manager-set-aside-every-file.png') });
    assert.deepEqual(folderState(), before, 'nothing moved before the answer');

    await clickForToast(page.getByRole('button', { name: 'Save and Move Mods' }));
    await toast('Profile updated successfully!').waitFor({ timeout: 2 * LONG_MS });
    const after = folderState();
    const arrived = after.aside.filter((name) => !before.aside.includes(name));
    // Each named file is in the set-aside folder, under its name or a free one beside an older copy.
    const stem = (name) => name.replace(/(-\d+)?(\.jar(\.disabled)?)$/, '$2');
    assert.deepEqual(arrived.map(stem).sort(), jars.map(stem).sort());
    assert.deepEqual(readFileSync(path.join(profileDir('Modded'), 'mods-set-aside', 'Hand-Dropped-2.0.jar')), Buffer.alloc(900, 5));
    const kept = readdirSync(profileDir('Modded')).filter((name) => name.startsWith('mods.json.corrupt-'));
    assert.equal(kept.length, 1, readdirSync(profileDir('Modded')).join(', '));
    assert.equal(readFileSync(path.join(profileDir('Modded'), kept[0]), 'utf8'), '{"custom_mods": [');
    assert.ok(after.mods.includes('sodium-1.0.0.jar'), after.mods.join(', '));

    // The mod manager says where they went.
    await card('Modded').getByTestId('profile-mods').click();
    const manager = page.getByTestId('mod-manager');
    const section = manager.getByTestId('set-aside-mods');
    const { text } = await expectShown(section, 'the set-aside files', (s) => s !== null);
    for (const name of arrived) assert.ok(text.includes(name), `${name} in: ${text}`);
    assert.equal(await section.getByTestId('set-aside-folder').textContent(), path.join(profileDir('Modded'), 'mods-set-aside'));
    await page.screenshot({ path: screenshotPath('mod-manager-set-aside-folder.png') });
    await manager.getByRole('button', { name: 'Close' }).click();
    await manager.waitFor({ state: 'detached', timeout: WAIT_MS });
  });
});
