// The launcher updating itself through the page's update gate: a copy of
// the launcher installed in a temporary directory finds a newer launcher on
// the fixture server, checks its signature against the key it was given,
// swaps its program and restarts into the new version; a tampered update is
// refused and the running version stays.
//
// The key pair is made here with openssl; the update is a copy of the
// test-build launcher whose version slot says 2.2.0, packed and signed by
// orvalis-update-builder.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import { chmodSync, copyFileSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import { BUILD_DIR, LAUNCHER, eventually, expectShown, makeWorkDir, screenshotPath, startFixture, startLauncher, WAIT_MS } from './harness.mjs';

const run = promisify(execFile);
const BUILDER = path.join(BUILD_DIR, 'tests', 'support', 'orvalis-update-builder');
const TARGET = { linux: 'linux', darwin: 'darwin' }[process.platform];
const ARCH = { x64: 'x86_64', arm64: 'aarch64' }[process.arch];
const PLATFORM = `${TARGET}-${ARCH}`;
const RUNNING_VERSION = '2.1.1';
const NEW_VERSION = '2.2.0';
const ARCHIVE_NAME = `orvalis-${NEW_VERSION}-${PLATFORM}.tar.gz`;
const UPDATE_TIMEOUT_MS = 120_000;

let work;
let fixture;
let publicKey;

const sha256 = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');

// A launcher installed the way a user has it: one program file in its own directory.
function installCopy(name) {
  const dir = path.join(work, name);
  mkdirSync(dir, { recursive: true });
  const program = path.join(dir, 'orvalis');
  copyFileSync(LAUNCHER, program);
  chmodSync(program, 0o755);
  return { dir, program };
}

// Builds the 2.2.0 update and its manifest; `tamper` changes the archive
// after it was signed.
async function publish({ tamper = false } = {}) {
  const dir = path.join(work, 'updates', PLATFORM);
  mkdirSync(dir, { recursive: true });
  const archive = path.join(dir, ARCHIVE_NAME);
  const { stdout } = await run(BUILDER, ['pack', path.join(work, 'key.pem'), LAUNCHER, NEW_VERSION, archive], {
    maxBuffer: 1 << 20,
  });
  const signature = stdout.trim();
  if (tamper) {
    const bytes = readFileSync(archive);
    bytes[Math.floor(bytes.length / 2)] ^= 0xff;
    writeFileSync(archive, bytes);
  }
  const manifest = {
    version: NEW_VERSION,
    notes: 'Faster installs',
    pub_date: '2026-12-01T10:00:00Z',
    platforms: { [PLATFORM]: { url: `${fixture.url}/updates/${PLATFORM}/${ARCHIVE_NAME}`, signature } },
  };
  writeFileSync(path.join(dir, 'latest.json'), JSON.stringify(manifest, null, 2));
  return { archive };
}

function startInstalled(program) {
  return startLauncher({
    launcher: program,
    endpoints: { update_endpoint: `${fixture.url}/updates/{{target}}-{{arch}}/latest.json` },
    env: { ORVALIS_TEST_UPDATE_PUBLIC_KEY: publicKey },
  });
}

// The page is up once its bridge object exists.
async function bridgeReady(app) {
  await eventually('the page bridge', () => app.page.evaluate(() => Boolean(window.__ORVALIS_BRIDGE__)));
}

async function versionOf(app) {
  const answer = await app.invoke('plugin:app|version');
  assert.ok(answer.ok, JSON.stringify(answer.value));
  return answer.value;
}

before(async () => {
  assert.ok(TARGET && ARCH, `no update platform for ${process.platform}/${process.arch}`);
  work = makeWorkDir('orvalis-update');
  await run('openssl', ['genpkey', '-algorithm', 'ed25519', '-out', path.join(work, 'key.pem')]);
  publicKey = (await run(BUILDER, ['public-key', path.join(work, 'key.pem')])).stdout.trim();
  mkdirSync(path.join(work, 'updates'), { recursive: true });
  fixture = await startFixture({ args: ['--mount', `/updates=${path.join(work, 'updates')}`] });
});

after(async () => {
  await fixture?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

// The page's update gate drives each update: it checks at start, downloads
// and installs what it found, and restarts the launcher.
// Whether a file below `dir` holds `text` (the web engine's own storage files).
function storedOnDisk(dir, text) {
  const wanted = Buffer.from(text);
  const stack = [dir];
  while (stack.length > 0) {
    const current = stack.pop();
    for (const entry of readdirSync(current, { withFileTypes: true })) {
      const full = path.join(current, entry.name);
      if (entry.isDirectory()) stack.push(full);
      else if (entry.isFile() && statSync(full).size < 16 * 1024 * 1024 && readFileSync(full).includes(wanted)) return true;
    }
  }
  return false;
}

describe('self-update through the update gate', () => {
  test('a signed update installs and the launcher restarts into the new version', async () => {
    const { archive } = await publish();
    const { dir, program } = installCopy('signed');
    const app = await startInstalled(program);
    try {
      await eventually('the first launcher to restart', () => app.exited(), UPDATE_TIMEOUT_MS);
      const log = app.log();
      for (const line of [
        `[Updater] Update available: ${NEW_VERSION} (current: ${RUNNING_VERSION})`,
        `[Updater] Download started, size: ${statSync(archive).size} bytes`,
        '[Updater] Download finished',
        `Installed launcher ${NEW_VERSION}`,
        '[Updater] Installation complete, restarting...',
      ]) {
        assert.ok(log.includes(line), `the log has ${line}`);
      }

      // The program file now is the new launcher, and nothing else was left beside it.
      assert.ok(readFileSync(program).includes(`@@ORVALIS-TEST-VERSION@@${NEW_VERSION}\0`));
      assert.deepEqual(readdirSync(dir), ['orvalis']);

      await app.reconnect();
      await bridgeReady(app);
      assert.equal(await versionOf(app), NEW_VERSION);
      // The new launcher's own check finds nothing newer.
      await eventually('the second check', () => app.log().includes('[Updater] No updates available, app is up to date'));
    } finally {
      await app.stop();
    }
  });

  test('a tampered update is refused, said once with Continue anyway, and the running version stays', async () => {
    await publish({ tamper: true });
    const { dir, program } = installCopy('tampered');
    const before = sha256(program);
    const refused = "[Updater] Update failed: The update's signature does not match the downloaded archive";
    let app = await startInstalled(program);
    const work = app.work;
    try {
      await eventually('the refused update', () => app.log().includes(refused), UPDATE_TIMEOUT_MS);
      assert.match(app.log(), /Refused launcher 2\.2\.0: The update's signature does not match/);
      assert.equal(sha256(program), before);
      assert.deepEqual(readdirSync(dir), ['orvalis']);
      assert.equal(app.exited(), false);
      await bridgeReady(app);
      assert.equal(await versionOf(app), RUNNING_VERSION);

      // The failure stays on screen until the user goes on with the running version.
      const overlay = app.page.getByTestId('update-overlay');
      const shown = await expectShown(overlay, 'the failed update', (s) => s.attrs['data-status'] === 'error');
      assert.match(shown.text, /Update failed/);
      assert.match(shown.text, /The update's signature does not match the downloaded archive/);
      await app.page.screenshot({ path: screenshotPath('update-failed.png') });
      await app.page.getByRole('button', { name: 'Continue anyway' }).click();
      await app.page.getByTestId('java-setup').or(app.page.getByTestId('app-shell')).first().waitFor({ timeout: WAIT_MS });
      assert.equal(await overlay.count(), 0);
      // The page's storage reaches the disk a few seconds after it is
      // written; the next start is made once it is there.
      await eventually('the failed version stored on disk', () => storedOnDisk(work, 'orvalis-update-failed-version'), UPDATE_TIMEOUT_MS);
      await app.stop({ keep: true });

      // The next start tries the same version again and, refused again,
      // goes on without showing that failure a second time.
      app = await startLauncher({
        launcher: program,
        work,
        endpoints: { update_endpoint: `${fixture.url}/updates/{{target}}-{{arch}}/latest.json` },
        env: { ORVALIS_TEST_UPDATE_PUBLIC_KEY: publicKey },
      });
      await app.page.getByTestId('java-setup').or(app.page.getByTestId('app-shell')).first().waitFor({ timeout: UPDATE_TIMEOUT_MS });
      assert.ok(app.log().includes(refused), 'the update was tried again and refused');
      assert.equal(await app.page.getByTestId('update-overlay').count(), 0);
    } finally {
      await app.stop();
    }
  });
});

describe('page routes', () => {
  test('a reload on a route path serves the page document with its policy', async () => {
    const app = await startLauncher({
      endpoints: { update_endpoint: `${fixture.url}/no-updates/latest.json` },
    });
    try {
      const response = await app.page.goto('app://localhost/settings');
      assert.ok(response === null || response.ok());
      const { content: policy } = (await expectShown(app.page.locator('meta[http-equiv="Content-Security-Policy"]'), 'the policy', (s) => s !== null)).attrs;
      assert.match(policy, /^default-src 'self'; /);
      await app.page.locator('#root').waitFor({ state: 'attached', timeout: WAIT_MS });
      assert.equal(await app.page.evaluate(() => location.pathname), '/settings');
    } finally {
      await app.stop();
    }
  });
});
