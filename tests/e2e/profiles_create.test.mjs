// Creating profiles in the real launcher window as a user does, against the
// fixture's game world, loader world, Fabric service, mod repository and
// managed Java runtimes, each profile then played on the fake game:
// - a new user's first profile with its preset, from an empty home: the
//   staged preset moved in and its staging folder gone, the HUD build
//   copied, Home with its toast, and Play;
// - a Fabric (with the game's own options imported), a Forge 1.8.9 and a
//   NeoForge profile from the editor (the NeoForge one failing first with a
//   preset whose mods the repository lacks, leaving nothing behind); the
//   Forge one waits for its Java 8 runtime, whose download the fixture holds
//   until the test has seen its progress in the window, and then runs on it.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { eventually, expectShown, makeWorkDir, screenshotPath, startFixture, startLauncher, WAIT_MS } from './harness.mjs';

const LONG_MS = 120_000;
const SHELL_WAIT_MS = 90_000;
const FIRST_VERSION = '26.1.2';
const FABRIC_VERSION = '1.21.1';
const NEOFORGE_VERSION = '1.21.4';
const FORGE_ID = '1.8.9-forge1.8.9-11.15.1.2318-1.8.9';
const NEOFORGE_ID = '1.21.4-neoforge21.4.157';
const fabricId = (game) => `fabric-loader-0.16.9-${game}`;
const CREATED = 'Profile created successfully!';
// A mod of the first profile's preset, held until the test saw the install.
const HELD_MOD = '/modrinth/files/V-iris/iris-1.0.0.jar';

let fixture;
let app;
let page;
let filesUrl;
let record;
const scratch = [];

before(async () => {
  const runtimes = makeWorkDir('orvalis-runtimes');
  const world = makeWorkDir('orvalis-world');
  const repo = makeWorkDir('orvalis-repo');
  scratch.push(runtimes, world, repo);
  // The Java 8 archive waits for POST /java/_release, a preset mod for
  // POST /modrinth/_release.
  fixture = await startFixture({
    args: [
      '--java-runtimes', runtimes, '--hold-java-runtime', '8',
      '--game-world', world, '--loaders', '--fabric',
      '--mod-repository', repo, '--hold-mod-file', HELD_MOD,
    ],
  });
  const endpoints = {
    ...JSON.parse(readFileSync(path.join(runtimes, 'endpoints.json'), 'utf8')),
    ...JSON.parse(readFileSync(path.join(world, 'endpoints.json'), 'utf8')),
    ...JSON.parse(readFileSync(path.join(repo, 'endpoints.json'), 'utf8')),
  };
  filesUrl = readFileSync(path.join(repo, 'files_url.txt'), 'utf8');
  const records = makeWorkDir('orvalis-records');
  scratch.push(records);
  record = path.join(records, 'record.json');
  // An empty home: no settings, accounts or profiles.
  app = await startLauncher({ endpoints, env: { ORVALIS_FILES_URL: filesUrl, FAKEGAME_RECORD: record } });
  page = app.page;
});

after(async () => {
  await app?.stop();
  await fixture?.stop();
  for (const dir of scratch) rmSync(dir, { recursive: true, force: true });
});

const gameDir = () => path.join(app.homeDir, '.orvalis');
const profilesDir = () => path.join(gameDir(), 'profiles');
const stagingFolders = () => (existsSync(profilesDir()) ? readdirSync(profilesDir()).filter((name) => name.startsWith('temp-')) : []);
const after_ = (list, name) => list[list.indexOf(name) + 1];

async function storedProfile(name) {
  const answer = await app.invoke('get_profiles');
  assert.equal(answer.ok, true);
  return answer.value.find((profile) => profile.name === name);
}

async function toast(text) {
  await page.getByTestId('toast').filter({ hasText: text }).first().waitFor({ timeout: WAIT_MS });
}

// Picks a version entry in the editor once the version list offers it.
async function pickVersion(value) {
  const select = page.getByTestId('profile-version');
  await eventually(`the entry ${value}`, async () => (await select.locator(`option[value="${value}"]`).count()) === 1);
  await select.selectOption(value);
}

// Home's Play for the selected profile: the game it starts writes its record.
async function playSelected() {
  rmSync(record, { force: true });
  await page.getByTestId('nav-home').click();
  const play = page.getByTestId('play-button');
  await expectShown(play, 'Play ready', (s) => ['play', 'downloadAndPlay'].includes(s.attrs['data-face']), LONG_MS);
  await play.click();
  const ran = await eventually('the fake game to write its record', () => (existsSync(record) ? JSON.parse(readFileSync(record, 'utf8')) : null), LONG_MS);
  // The game has ended and the overlay has gone: Play is back.
  await expectShown(play, 'Play back', (s) => s.attrs['data-face'] === 'play', LONG_MS);
  await page.getByTestId('launch-animation').waitFor({ state: 'detached', timeout: WAIT_MS });
  return ran;
}

// The Java of the form on the Performance tab, once a runtime took the place of "auto".
async function chosenJava() {
  return (await expectShown(page.getByTestId('profile-java'), 'a runtime chosen', (s) => s.value !== 'auto')).value;
}

async function openNewProfileEditor() {
  await page.getByTestId('nav-profiles').click();
  await page.getByTestId('profiles-new').click();
  await page.getByTestId('profile-editor').waitFor({ timeout: WAIT_MS });
}

async function save() {
  const button = page.getByTestId('profile-save');
  await expectShown(button, 'Create Profile enabled', (s) => s.text === 'Create Profile' && !s.disabled, LONG_MS);
  await button.click();
  await toast(CREATED);
  await page.getByTestId('profile-editor').waitFor({ state: 'detached', timeout: WAIT_MS });
}

describe('creating profiles in the window', () => {
  test('a new user creates a first profile with its preset and plays it', { timeout: 4 * LONG_MS }, async () => {
    // The Java gate installs the managed runtime; without accounts Home
    // sends the user to Accounts, and the first account on to Profiles.
    await page.getByTestId('accounts-welcome').waitFor({ timeout: SHELL_WAIT_MS });
    await page.getByTestId('add-offline').click();
    await page.getByTestId('offline-username').fill('Steve');
    await page.getByTestId('offline-username').press('Enter');
    await page.getByTestId('profiles-welcome').waitFor({ timeout: WAIT_MS });
    await page.getByTestId('profiles-create-first').click();

    // The quick-start form: the newest version, Fabric and the visual preset.
    await eventually('the newest version listed', async () =>
      (await page.getByTestId('profile-version').locator(`option[value="${FIRST_VERSION}"]`).count()) === 1,
    );
    await expectShown(page.getByTestId('profile-version'), 'the newest version chosen', (s) => s.value === FIRST_VERSION);
    await expectShown(page.getByTestId('profile-name'), 'the name from the version', (s) => s.value === '26-1-2');
    await page.getByTestId('editor-tab-mods').click();
    const { text: listed } = await expectShown(page.getByTestId('mods-to-install'), 'the mods to install', (s) => s !== null);
    for (const mod of ['Orvalis HUD', 'Sodium', 'Iris', 'Lithium']) assert.ok(listed.includes(mod), `${mod} in ${listed}`);
    await page.screenshot({ path: screenshotPath('profiles-create-first-presets.png') });
    await page.getByTestId('editor-tab-basic').click();
    await page.getByTestId('profile-save').click();

    // The preset installs with its progress while the save waits.
    const installing = page.getByTestId('install-progress');
    await expectShown(installing, 'the install progress', (s) => /\d+%/.test(s.text), LONG_MS);
    await expectShown(page.getByTestId('profile-save'), 'the save waiting', (s) => s.text === 'Installing Mods...');
    await expectShown(page.getByRole('button', { name: 'Cancel' }), 'Cancel disabled', (s) => s.disabled);
    await page.screenshot({ path: screenshotPath('profiles-create-first-installing.png') });
    assert.equal((await fetch(`${fixture.url}/modrinth/_release`, { method: 'POST' })).ok, true);

    // Home, with its toast; the preset was staged and moved in.
    await page.getByTestId('play-button').waitFor({ timeout: LONG_MS });
    await toast(CREATED);
    assert.equal(page.url(), 'app://localhost/index.html#/');
    await page.screenshot({ path: screenshotPath('profiles-create-first-home.png') });
    const profile = await storedProfile('26-1-2');
    assert.deepEqual([profile.version, profile.modLoader, profile.modPreset], [FIRST_VERSION, 'fabric', 'visual']);
    assert.deepEqual(stagingFolders(), []);
    const mods = path.join(profilesDir(), profile.id, 'mods');
    const files = readdirSync(mods);
    for (const jar of ['sodium-1.0.0.jar', 'iris-1.0.0.jar', 'lithium-1.0.0.jar', 'fabric-api-1.0.0.jar']) assert.ok(files.includes(jar), files.join(', '));
    // The HUD build for the version, byte for byte as published.
    const hud = 'orvalis-hud-26.1-latest.jar';
    const published = Buffer.from(await (await fetch(`${filesUrl}/${hud}`)).arrayBuffer());
    await eventually('the HUD build copied', () => existsSync(path.join(mods, hud)) && readFileSync(path.join(mods, hud)).equals(published));

    const ran = await playSelected();
    assert.equal(after_(ran.args, '--version'), fabricId(FIRST_VERSION));
    assert.equal(ran.properties['fakeloader.main'], 'net.fabricmc.loader.impl.launch.knot.KnotClient');
    assert.equal(ran.gameDir, path.join(profilesDir(), profile.id));
  });

  test('a Fabric profile from the editor imports the game settings and plays', { timeout: 3 * LONG_MS }, async () => {
    // The game's own folder holds the user's options, which a new profile imports.
    const options = 'fov:0.5\nrenderDistance:12\n';
    mkdirSync(path.join(app.homeDir, '.minecraft'), { recursive: true });
    writeFileSync(path.join(app.homeDir, '.minecraft', 'options.txt'), options);
    await openNewProfileEditor();
    await expectShown(page.getByTestId('import-settings'), 'the import offered', (s) => s.checked === true);
    await expectShown(page.getByTestId('profile-name'), 'an empty name', (s) => s.value === '');
    await pickVersion(FABRIC_VERSION);
    await expectShown(page.getByTestId('profile-name'), 'the name from the version', (s) => s.value === '1-21-1');
    await expectShown(page.getByTestId('version-note'), 'the Fabric note', (s) => /Fabric mod loader with performance mods pre-configured/.test(s.text));
    await page.getByTestId('editor-tab-mods').click();
    await page.getByTestId('preset-card-lite').click();
    await page.getByTestId('editor-tab-basic').click();
    await page.screenshot({ path: screenshotPath('profiles-create-fabric-editor.png') });
    await save();

    const profile = await storedProfile('1-21-1');
    assert.deepEqual([profile.version, profile.modLoader, profile.modPreset], [FABRIC_VERSION, 'fabric', 'lite']);
    assert.deepEqual(stagingFolders(), []);
    assert.ok(readdirSync(path.join(profilesDir(), profile.id, 'mods')).includes('sodium-1.0.0.jar'));
    assert.equal(readFileSync(path.join(profilesDir(), profile.id, 'options.txt'), 'utf8'), options);
    const ran = await playSelected();
    assert.equal(after_(ran.args, '--version'), fabricId(FABRIC_VERSION));
    assert.equal(ran.gameDir, path.join(profilesDir(), profile.id));
  });

  test('a Forge 1.8.9 profile waits for its Java 8 runtime, then plays on it', { timeout: 3 * LONG_MS }, async () => {
    await openNewProfileEditor();
    await pickVersion('1.8.9-forge-beta');
    await expectShown(page.getByTestId('profile-name'), 'the name from the version', (s) => s.value === '1-8-9-forge');
    await expectShown(page.getByTestId('version-note'), 'the Forge note', (s) => /Limited support/.test(s.text));

    // The runtime downloads in the background; the fixture holds it at its
    // start, and the save waits for it.
    const box = page.getByTestId('runtime-download');
    await expectShown(box, 'the runtime held at its start', (s) => /Downloading bundled Java 8\.\.\..*0%/s.test(s.text));
    const button = page.getByTestId('profile-save');
    await expectShown(button, 'the save waiting for it', (s) => s.text === 'Waiting for Java 8...' && s.disabled);
    await page.screenshot({ path: screenshotPath('profiles-create-forge-java8-progress.png') });
    await page.getByTestId('editor-tab-performance').click();
    await box.filter({ hasText: 'Downloading bundled Java 8 for Forge 1.8.9...' }).waitFor({ timeout: WAIT_MS });
    await page.screenshot({ path: screenshotPath('profiles-create-forge-java8-progress-performance.png') });

    assert.equal((await fetch(`${fixture.url}/java/_release`, { method: 'POST' })).ok, true);
    // Once installed, the runtime becomes the form's Java.
    await expectShown(button, 'Create Profile enabled', (s) => s.text === 'Create Profile' && !s.disabled, LONG_MS);
    assert.equal(await box.count(), 0);
    const java8 = await chosenJava();
    assert.ok(existsSync(java8), java8);
    await page.screenshot({ path: screenshotPath('profiles-create-forge-editor.png') });
    await page.getByTestId('editor-tab-basic').click();
    await save();

    const profile = await storedProfile('1-8-9-forge');
    assert.deepEqual([profile.version, profile.modLoader, profile.javaPath], ['1.8.9', 'forge', java8]);
    // Forge profiles get the HUD's Forge build too.
    const hud = path.join(profilesDir(), profile.id, 'mods', 'orvalis-hud-1.8.9-forge-latest.jar');
    await eventually('the Forge HUD build copied', () => existsSync(hud));
    const ran = await playSelected();
    assert.equal(after_(ran.args, '--version'), FORGE_ID);
    assert.equal(after_(ran.args, '--tweakClass'), 'net.minecraftforge.fml.common.launcher.FMLTweaker');
    // The game ran on the Java 8 runtime.
    const runtime = ran.environment.FIXTURE_JAVA_RUNTIME;
    assert.ok(runtime && java8.includes(`/${runtime}/`), `${runtime} ran it, the profile names ${java8}`);
  });

  test('a NeoForge profile from the editor plays on its JDK', { timeout: 3 * LONG_MS }, async () => {
    await openNewProfileEditor();
    await pickVersion(`${NEOFORGE_VERSION}-neoforge`);
    await expectShown(page.getByTestId('profile-name'), 'the name from the version', (s) => s.value === '1-21-4-neoforge');
    await expectShown(page.getByTestId('version-note'), 'the NeoForge note', (s) => /NeoForge mod loader — partial support \(no HUD\)/.test(s.text));
    const button = page.getByTestId('profile-save');
    await expectShown(button, 'Create Profile enabled', (s) => s.text === 'Create Profile' && !s.disabled, LONG_MS);

    // The NeoForge preset first: the repository has none of its mods for
    // NeoForge, so the create fails with the reason and leaves nothing behind.
    await page.getByTestId('editor-tab-mods').click();
    await page.getByTestId('preset-card-neo-performance').click();
    await button.click();
    await page.getByTestId('inline-error').waitFor({ timeout: LONG_MS });
    await page.screenshot({ path: screenshotPath('profiles-create-neoforge-failed.png') });
    await expectShown(page.getByTestId('editor-error-reason'), 'the reason', (s) => /^Failed to install mods: sodium, lithium, /.test(s.text));
    assert.equal(await storedProfile('1-21-4-neoforge'), undefined);
    assert.deepEqual(stagingFolders(), []);
    // Without the preset it goes through.
    await page.getByTestId('preset-card-none').click();

    await page.getByTestId('editor-tab-performance').click();
    const jdk = await chosenJava();
    assert.ok(existsSync(jdk), jdk);
    await page.getByTestId('editor-tab-basic').click();
    await page.screenshot({ path: screenshotPath('profiles-create-neoforge-editor.png') });
    await save();

    const profile = await storedProfile('1-21-4-neoforge');
    assert.deepEqual([profile.version, profile.modLoader, profile.javaPath], [NEOFORGE_VERSION, 'neoforge', jdk]);
    const ran = await playSelected();
    assert.equal(after_(ran.args, '--fml.mcVersion'), NEOFORGE_VERSION);
    assert.equal(after_(ran.args, '--version'), NEOFORGE_ID);
    const runtime = ran.environment.FIXTURE_JAVA_RUNTIME;
    assert.ok(runtime && jdk.includes(`/${runtime}/`), `${runtime} ran it, the profile names ${jdk}`);

    await page.getByTestId('nav-profiles').click();
    await eventually('four cards', async () => (await page.getByTestId('profile-card').count()) === 4);
    await page.screenshot({ path: screenshotPath('profiles-create-all.png') });
  });
});

describe('a runtime set up meanwhile by another launcher process', () => {
  test('is taken at once when its loader is picked', { timeout: 2 * LONG_MS }, async () => {
    await page.getByTestId('nav-profiles').click();
    await page.getByTestId('profiles-new').waitFor({ timeout: WAIT_MS });
    // The screen has looked for the JDK 25 already; the command line sets it up now.
    const jdk = await app.cli('setup_bundled_neoforge_jdk', { forceRedownload: false });
    assert.ok(existsSync(jdk), jdk);
    await page.getByTestId('profiles-new').click();
    await page.getByTestId('profile-editor').waitFor({ timeout: WAIT_MS });
    await pickVersion(`${FIRST_VERSION}-neoforge`);
    const button = page.getByTestId('profile-save');
    await expectShown(button, 'Create Profile enabled', (s) => s.text === 'Create Profile' && !s.disabled);
    await page.getByTestId('editor-tab-performance').click();
    assert.equal(await chosenJava(), jdk);
    await page.getByTestId('editor-tab-basic').click();
    await page.getByRole('button', { name: 'Cancel' }).click();
    await page.getByTestId('profile-editor').waitFor({ state: 'detached', timeout: WAIT_MS });
  });
});
