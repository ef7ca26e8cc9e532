// A failed game download's advice followed to its end in the real window:
// the server sends a damaged client JAR once, the install fails, and the
// panel's advice names the control that clears the downloaders' leftovers,
// Settings → Clear Data → Clear Partial Downloads. Pressed, it removes the
// leftover partial files below the game's folders and nothing else: a world
// in the profile's folder stays as it was. Play again then installs the
// version and starts the game, and the world is still there.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { eventually, expectShown, makeWorkDir, screenshotPath, startFixture, startLauncher, WAIT_MS } from './harness.mjs';
import { FAKE_VERSION, fromPublishedVersion, seed } from './home_seed.mjs';

const LONG_MS = 120_000;
const ADVICE = 'Clear Partial Downloads in Settings → Clear Data';
const WORLD = 'level.dat of a world the player built';

let app;
let fixture;
const scratch = [];
after(async () => {
  await app?.stop();
  await fixture?.stop();
  for (const dir of scratch) rmSync(dir, { recursive: true, force: true });
});

// The path of the fake version's client JAR in the fixture's game world.
const clientJarPath = () => fromPublishedVersion((description) => new URL(description.downloads.client.url).pathname);

test("a damaged download's advice leads to Clear Partial Downloads, which keeps the world, and the next Play works", { timeout: 5 * LONG_MS }, async () => {
  const jarPath = await clientJarPath();
  const worldDir = makeWorkDir('orvalis-world');
  scratch.push(worldDir);
  // One damaged answer for the client JAR; the next request gets the real file.
  fixture = await startFixture({ args: ['--game-world', worldDir], routes: { faults: { [jarPath]: [{ body: 'a damaged client jar' }] } } });
  const endpoints = JSON.parse(readFileSync(path.join(worldDir, 'endpoints.json'), 'utf8'));

  const files = {};
  app = await startLauncher({
    endpoints: { ...endpoints, web_service: fixture.url },
    env: { FAKEGAME_MODE: 'wait' },
    seed: async (tools) => {
      await seed(tools);
      const [profile] = await tools.cli('get_profiles');
      const profileDir = await tools.cli('get_profile_game_dir', { profileId: profile.id });
      const gameDir = await tools.cli('get_game_directory');
      files.world = path.join(profileDir, 'saves', 'World', 'level.dat');
      // Leftovers of earlier downloads that were cut off.
      files.partials = [
        path.join(gameDir, 'libraries', 'com', 'example', 'cut-off', '1.0', 'cut-off-1.0.download.tmp'),
        path.join(gameDir, 'assets', 'indexes', 'old.download.tmp'),
      ];
      for (const file of [files.world, ...files.partials]) {
        mkdirSync(path.dirname(file), { recursive: true });
        writeFileSync(file, file === files.world ? WORLD : 'half a file');
      }
    },
  });
  const { page } = app;
  const play = page.getByTestId('play-button');
  await play.filter({ hasText: 'Download & Play' }).waitFor({ timeout: WAIT_MS });
  await play.dispatchEvent('pointerdown');

  const panel = page.getByTestId('home-error');
  // The client JAR came damaged: the panel tells it as a damaged copy.
  await expectShown(panel, 'the failed download', (s) => /File Corrupted/.test(s.text), LONG_MS);
  const suggestion = await panel.getByTestId('error-suggestion').textContent();
  assert.ok(suggestion.includes(ADVICE), suggestion);
  assert.doesNotMatch(suggestion, /cache|Clear All Data/i);
  await page.screenshot({ path: screenshotPath('advice-download-failed.png') });

  // Where the advice leads: Settings, the Clear Data section, its button.
  await panel.getByRole('button', { name: 'Open Settings' }).click();
  const section = page.getByTestId('settings-clear');
  await section.waitFor({ timeout: WAIT_MS });
  assert.match(await section.textContent(), /Clear Data/);
  await section.getByRole('button', { name: 'Clear Partial Downloads' }).click();
  await expectShown(page.getByTestId('partial-downloads-result'), 'the answer', (s) => /^Removed 2 files \(0\.0 MB\)$/.test(s.text));
  await page.screenshot({ path: screenshotPath('advice-partial-downloads-cleared.png') });
  for (const partial of files.partials) assert.equal(existsSync(partial), false, partial);
  assert.equal(readFileSync(files.world, 'utf8'), WORLD);
  assert.equal(await page.getByTestId('clear-confirm').count(), 0);

  await page.evaluate(() => {
    window.location.hash = '#/';
  });
  await play.filter({ hasText: 'Download & Play' }).waitFor({ timeout: WAIT_MS });
  await play.dispatchEvent('pointerdown');
  await eventually('the game to be launched', () => /Game process spawned successfully/.test(app.log()), LONG_MS);
  await page.getByTestId('elapsed').waitFor({ timeout: LONG_MS });
  assert.equal(await page.getByTestId('home-error').count(), 0);
  const installed = await app.invoke('get_installed_versions');
  assert.deepEqual(installed.value.map((v) => v.id), [FAKE_VERSION]);
  assert.equal(readFileSync(files.world, 'utf8'), WORLD);
});

// The crash dialog's advice on damaged game files followed to its end: its
// Verify & Repair runs the repair on Profiles, and a repair the server's
// damaged copy defeats says so (not just a count of issues left); pressed
// again once the server sends the real file, it repairs the version.
test("the crash dialog's Verify & Repair repairs the version, and a damaged copy from the server is named", { timeout: 4 * LONG_MS }, async () => {
  await app?.stop();
  await fixture?.stop();
  const jarPath = await clientJarPath();
  const worldDir = makeWorkDir('orvalis-world');
  scratch.push(worldDir);
  // The install gets the real JAR, the first repair a damaged copy, later ones the real JAR.
  fixture = await startFixture({ args: ['--game-world', worldDir], routes: { faults: { [jarPath]: [{}, { body: 'a damaged client jar' }] } } });
  const endpoints = JSON.parse(readFileSync(path.join(worldDir, 'endpoints.json'), 'utf8'));
  app = await startLauncher({ endpoints: { ...endpoints, web_service: fixture.url }, env: { FAKEGAME_EXIT: '3' }, seed });
  const { page } = app;
  const play = page.getByTestId('play-button');
  await play.filter({ hasText: 'Download & Play' }).waitFor({ timeout: WAIT_MS });
  await play.dispatchEvent('pointerdown');
  const dialog = page.getByTestId('crash-dialog');
  await expectShown(dialog, 'the crash dialog', (s) => /Corrupted game files — press Verify & Repair/.test(s.text), LONG_MS);

  // The game's files were damaged on the disk meanwhile.
  const gameDir = (await app.invoke('get_game_directory')).value;
  const jar = path.join(gameDir, 'versions', FAKE_VERSION, `${FAKE_VERSION}.jar`);
  const intact = readFileSync(jar);
  writeFileSync(jar, 'overwritten by something');

  await dialog.getByRole('button', { name: 'Verify & Repair' }).click();
  await page.getByTestId('profiles-screen').waitFor({ timeout: WAIT_MS });
  const toasts = page.getByTestId('toast');
  await expectShown(
    toasts.filter({ hasText: 'could not be repaired' }),
    'the failed repair',
    (s) => s.text.includes(`The download server sent a damaged copy of ${FAKE_VERSION}.jar, so the file was left as it was.`),
    LONG_MS,
  );
  await page.screenshot({ path: screenshotPath('advice-repair-damaged-copy.png') });
  assert.equal(readFileSync(jar, 'utf8'), 'overwritten by something');

  await page.getByTestId('profile-verify').click();
  // The failed repair's notice ("could not be repaired") may still be there.
  await expectShown(toasts.filter({ hasText: /✓ Repaired/ }), 'the repair', (s) => /✓ Repaired 1 files\./.test(s.text), LONG_MS);
  assert.deepEqual(readFileSync(jar), intact);
});
