// A Forge 1.8.9 profile whose Java 8 runtime fails to download, in the real
// launcher window: the fixture answers the archive's first request with a
// server fault (the download is retried, and the editor says which attempt
// runs) and the second with damaged bytes (a checksum mismatch, which is
// not retried); the editor then shows the failure with its reason and a
// Retry in place, and the Retry downloads the runtime, which the form takes.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { eventually, expectShown, makeWorkDir, screenshotPath, startFixture, startLauncher, WAIT_MS } from './harness.mjs';
import { seedAccount } from './home_seed.mjs';

const LONG_MS = 120_000;
const scratch = [];
let fixture;
let app;
let page;
let archivePath;

before(async () => {
  // A first fixture builds the runtime archives, so the Java 8 archive's
  // address is known before the serving one starts with its faults.
  const built = makeWorkDir('orvalis-runtimes');
  const runtimes = makeWorkDir('orvalis-runtimes');
  const world = makeWorkDir('orvalis-world');
  scratch.push(built, runtimes, world);
  const builder = await startFixture({ args: ['--java-runtimes', built] });
  archivePath = decodeURIComponent(new URL(JSON.parse(readFileSync(path.join(built, 'endpoints.json'), 'utf8')).java_runtime_java8).pathname);
  await builder.stop();

  fixture = await startFixture({
    args: ['--java-runtimes', runtimes, '--game-world', world, '--loaders'],
    // The damaged answer comes slowly, so the retry's attempt stays on
    // screen long enough to be read.
    routes: { faults: { [archivePath]: [{ status: 503 }, { body: 'not the runtime archive', delayMs: 3000 }] } },
  });
  const endpoints = {
    ...JSON.parse(readFileSync(path.join(runtimes, 'endpoints.json'), 'utf8')),
    ...JSON.parse(readFileSync(path.join(world, 'endpoints.json'), 'utf8')),
  };
  assert.equal(decodeURIComponent(new URL(endpoints.java_runtime_java8).pathname), archivePath);
  app = await startLauncher({
    endpoints,
    seed: seedAccount,
  });
  page = app.page;
  await page.getByTestId('app-shell').waitFor({ timeout: 60_000 });
});

after(async () => {
  await app?.stop();
  await fixture?.stop();
  for (const dir of scratch) rmSync(dir, { recursive: true, force: true });
});

describe('a runtime download that fails in the profile editor', () => {
  test('counts its attempts, shows the failure with Retry, and the Retry installs Java 8', { timeout: 3 * LONG_MS }, async () => {
    await page.getByTestId('nav-profiles').click();
    await page.getByTestId('profiles-create-first').click();
    await page.getByTestId('profile-editor').waitFor({ timeout: WAIT_MS });
    const select = page.getByTestId('profile-version');
    await eventually('the Forge 1.8.9 entry', async () => (await select.locator('option[value="1.8.9-forge-beta"]').count()) === 1);
    await select.selectOption('1.8.9-forge-beta');
    await page.getByTestId('editor-tab-performance').click();

    // The server fault is retried, and the editor says so.
    await expectShown(page.getByTestId('runtime-download-retry'), 'the retried attempt', (s) => s.text.trim() === 'Retrying, attempt 2', LONG_MS);
    await page.screenshot({ path: screenshotPath('runtime-retry-attempt.png') });

    // The damaged archive ends the setup: its reason, the advice for a
    // damaged download and a Retry stand where the progress was, and the
    // Java line no longer promises the download.
    const failure = page.getByTestId('runtime-download-error');
    const shown = await expectShown(failure, 'the failure in place', (s) => /SHA-?256 mismatch/i.test(s.text), LONG_MS);
    assert.match(shown.text, /^Failed to download Java 8 after multiple retries: SHA256 mismatch: /);
    assert.match(shown.text, /did not match its published checksum: it was damaged on the way/);
    assert.doesNotMatch(shown.text, /antivirus/);
    await expectShown(
      page.getByTestId('java-status'),
      'the Java line',
      (s) => s.text === 'Bundled Java 8 could not be downloaded, and Forge 1.8.9 needs Java 8 to run. Retry the download above, or choose a Java 8 installation.',
    );
    const save = page.getByTestId('profile-save');
    await expectShown(save, 'the save waiting for Java 8', (s) => s.text === 'Java 8 Required' && s.disabled);
    await page.screenshot({ path: screenshotPath('runtime-retry-failed.png') });

    // Retry: the fixture now serves the archive, and the runtime becomes the form's Java.
    await page.getByTestId('runtime-download-retry-button').click();
    await expectShown(save, 'Create Profile enabled', (s) => s.text === 'Create Profile' && !s.disabled, LONG_MS);
    assert.equal(await failure.count(), 0);
    const java = (await expectShown(page.getByTestId('profile-java'), 'the runtime chosen', (s) => s.value !== 'auto')).value;
    assert.ok(existsSync(java), java);
    assert.match(java, /\/java8\//);
    await page.screenshot({ path: screenshotPath('runtime-retry-installed.png') });
  });
});
