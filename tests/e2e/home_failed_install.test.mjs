// Home after an install that cannot finish: one asset of the fake version
// answers 404. The failing file is tried eleven times with growing waits
// (about three minutes) before the install gives up, so this file spends
// nearly all its time waiting; tests/e2e/run lets it run beside the others.
import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { expectShown, makeWorkDir, screenshotPath, startFixture, startLauncher, WAIT_MS } from './harness.mjs';
import { fromPublishedVersion, seed } from './home_seed.mjs';

const LONG_MS = 120_000;

let app;
let faulty;
const scratch = [];
after(async () => {
  await app?.stop();
  await faulty?.stop();
  for (const dir of scratch) rmSync(dir, { recursive: true, force: true });
});

// The path of the fake version's first asset object in the fixture's game world.
const firstAssetPath = () =>
  fromPublishedVersion(async (description) => {
    const index = await (await fetch(description.assetIndex.url)).json();
    const hash = Object.values(index.objects)[0].hash;
    return `/assets/${hash.slice(0, 2)}/${hash}`;
  });

test('one asset answering 404 shows the incomplete download and the version stays uninstalled', { timeout: 5 * LONG_MS }, async () => {
  const assetPath = await firstAssetPath();
  const worldDir = makeWorkDir('orvalis-world');
  scratch.push(worldDir);
  faulty = await startFixture({
    args: ['--game-world', worldDir],
    routes: { persistentFaults: { [assetPath]: { status: 404 } } },
  });
  const endpoints = JSON.parse(readFileSync(path.join(worldDir, 'endpoints.json'), 'utf8'));
  assert.equal((await fetch(`${faulty.url}${assetPath}`)).status, 404);

  app = await startLauncher({
    endpoints: { ...endpoints, web_service: faulty.url },
    env: { FAKEGAME_MODE: 'wait' },
    seed: (tools) => seed(tools),
  });
  const { page } = app;
  const play = page.getByTestId('play-button');
  await play.filter({ hasText: 'Download & Play' }).waitFor({ timeout: WAIT_MS });
  await play.dispatchEvent('pointerdown');
  const panel = page.getByTestId('home-error');
  await expectShown(panel, 'the incomplete download', (s) => /Download Incomplete/.test(s.text), 4 * LONG_MS);
  await page.screenshot({ path: screenshotPath('home-download-incomplete.png') });
  const installed = await app.invoke('get_installed_versions');
  assert.deepEqual(installed.value.map((v) => v.id), []);
  assert.equal((await app.invoke('is_game_running')).value, false);
  assert.doesNotMatch(app.log(), /Game process spawned/);
  await play.filter({ hasText: 'Download & Play' }).waitFor({ timeout: WAIT_MS });
});
