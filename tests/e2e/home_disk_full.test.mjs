// Home when the install cannot finish for a cause on this computer, and the
// way out the panel names. A full disk: the game's asset folder is a tiny
// file system of its own, filled to the last byte before Play, so every
// asset write meets a real "No space left on device". A version the
// vendor's list does not hold: the profile names one the fixture never
// published.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { eventually, expectShown, makeWorkDir, screenshotPath, startFixture, startLauncher, WAIT_MS } from './harness.mjs';
import { seed } from './home_seed.mjs';

let app;
let fixture;
let worldEndpoints;
let mounted = null;
const scratch = [];
after(async () => {
  await app?.stop();
  await fixture?.stop();
  unmount();
  for (const dir of scratch) rmSync(dir, { recursive: true, force: true });
});

// Detached at once even while the game still holds a file there, so the
// launcher's stop can remove its work folder.
function unmount() {
  if (mounted) execFileSync('umount', ['-l', mounted]);
  mounted = null;
}

async function gameWorld() {
  const worldDir = makeWorkDir('orvalis-world');
  scratch.push(worldDir);
  fixture = await startFixture({ args: ['--game-world', worldDir] });
  worldEndpoints = JSON.parse(readFileSync(path.join(worldDir, 'endpoints.json'), 'utf8'));
  return worldEndpoints;
}

// Mounts a 1 MiB file system at `dir` and fills it; answers the filler's
// path, or null where this system allows no mount (not root).
function fullFileSystemAt(dir) {
  mkdirSync(dir, { recursive: true });
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=1m', 'tmpfs', dir], { stdio: 'pipe' });
  } catch {
    return null;
  }
  mounted = dir;
  const filler = path.join(dir, 'filler');
  try {
    writeFileSync(filler, Buffer.alloc(2 * 1024 * 1024));
  } catch (error) {
    assert.equal(error.code, 'ENOSPC');
  }
  return filler;
}

test('a full disk shows Not Enough Space naming the folder at once; freed, Play installs and starts the game', { timeout: 240_000 }, async (t) => {
  const endpoints = await gameWorld();
  const work = makeWorkDir();
  scratch.push(work);
  const objects = path.join(work, 'home', '.orvalis', 'assets', 'objects');
  const filler = fullFileSystemAt(objects);
  if (!filler) {
    t.skip('this system allows no mount of a small file system');
    return;
  }

  app = await startLauncher({ work, endpoints, env: { FAKEGAME_MODE: 'wait' }, seed: (tools) => seed(tools) });
  const { page } = app;
  const play = page.getByTestId('play-button');
  await play.filter({ hasText: 'Download & Play' }).waitFor({ timeout: WAIT_MS });
  const pressed = Date.now();
  await play.dispatchEvent('pointerdown');

  const panel = page.getByTestId('home-error');
  const seen = await expectShown(panel, 'the full disk', (s) => /Not Enough Space/.test(s.text), WAIT_MS);
  const took = Date.now() - pressed;
  await page.screenshot({ path: screenshotPath('home-disk-full.png') });
  assert.ok(took < WAIT_MS, `the panel came after ${took} ms`);
  const message = await panel.getByTestId('error-message').textContent();
  assert.match(message, /There isn't enough space on the drive that holds /);
  assert.ok(message.includes(objects), `the message names the folder: ${message}`);
  const suggestion = await panel.getByTestId('error-suggestion').textContent();
  assert.match(suggestion, /Free up space on that drive/);
  assert.doesNotMatch(seen.text, /internet|administrator/i);
  assert.equal(await panel.getByRole('button', { name: 'Try Again' }).count(), 0);
  // No file waited for a retry: the disk answered at once.
  assert.doesNotMatch(app.log(), /Retry \d+\/\d+ for /);
  assert.deepEqual((await app.invoke('get_installed_versions')).value, []);

  // Do what the panel says: free up space on that drive, and press Play again.
  rmSync(filler);
  await play.filter({ hasText: 'Download & Play' }).waitFor({ timeout: WAIT_MS });
  await play.dispatchEvent('pointerdown');
  await expectShown(page.getByTestId('home-error'), 'the panel gone', (s) => s === null, WAIT_MS);
  await waitForGame(app);
  unmount();
});

test('a version the list does not hold shows Version Not Available and leads to the profile editor', { timeout: 120_000 }, async () => {
  await app?.stop();
  app = null;
  const endpoints = worldEndpoints ?? (await gameWorld());
  app = await startLauncher({ endpoints, seed: (tools) => seed(tools, '9.9.9') });
  const { page } = app;
  const play = page.getByTestId('play-button');
  await play.filter({ hasText: 'Download & Play' }).waitFor({ timeout: WAIT_MS });
  await play.dispatchEvent('pointerdown');

  const panel = page.getByTestId('home-error');
  await expectShown(panel, 'the missing version', (s) => /Version Not Available/.test(s.text), WAIT_MS);
  await page.screenshot({ path: screenshotPath('home-version-not-available.png') });
  assert.match(await panel.getByTestId('error-message').textContent(), /Version 9\.9\.9 is not in Minecraft's version list/);
  assert.equal(await panel.getByRole('button', { name: 'Try Again' }).count(), 0);

  // Do what the panel says: Edit Profile opens this profile in the editor.
  await panel.getByTestId('error-action-editProfile').click();
  await expectShown(page.getByRole('dialog'), 'the profile editor', (s) => s?.visible && /Edit Profile/.test(s.text), WAIT_MS);
});

async function waitForGame(launcher) {
  await eventually('the game running', async () => (await launcher.invoke('is_game_running')).value === true, 120_000);
  assert.match(launcher.log(), /Game process spawned/);
}
