// A game version that needs a newer Java than the one "auto" finds, in the
// real window: the launch is refused before anything starts, the launch
// overlay ends at once under the refusal's panel, and each way out the
// refusal names works when followed, in the same launcher process: the
// launcher's own Java from Settings through the panel's button, or, when a
// newer Java is installed, one chosen in the profile's editor. The fixture's game world publishes the version as the
// vendor publishes 26.1.2 (it asks for Java 25); this machine's Java on the
// search path is older. The newer Java is a stand-in that answers
// "-version" as Java 25 and runs the game on this machine's JVM.
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { eventually, expectShown, makeWorkDir, screenshotPath, startFixture, startLauncher, WAIT_MS } from './harness.mjs';
import { seed } from './home_seed.mjs';

const LONG_MS = 120_000;
const GAME_VERSION = '26.1.2';
const REFUSED = /Minecraft 26\.1\.2 needs Java 25 or newer, but this profile launches with Java 17[^ ]* \(java\), which the launcher chose automatically\./;
const TITLE = 'Java Too Old for This Version';
// ORVALIS_E2E_WINDOW=WIDTHxHEIGHT walks the same paths on a virtual X
// display at that window size, as a player sees them, with the
// screenshots named after the size.
const WINDOW = /^(\d+)x(\d+)$/.exec(process.env.ORVALIS_E2E_WINDOW ?? '');

async function startHome(options) {
  const app = await startLauncher({ ...options, display: Boolean(WINDOW) });
  if (WINDOW) await app.page.setViewportSize({ width: Number(WINDOW[1]), height: Number(WINDOW[2]) });
  return app;
}

const shot = (name) => screenshotPath(WINDOW ? `${WINDOW[0]}-${name}` : name);

let fixture;
let endpoints;
let newerJava;

// A Java home whose bin/java says it is Java 25 and runs this machine's JVM.
function standInJava25(dir) {
  const java = path.join(dir, 'bin', 'java');
  mkdirSync(path.dirname(java), { recursive: true });
  const banner = ['openjdk version "25.0.1" 2025-10-21', 'OpenJDK Runtime Environment (build 25.0.1+8)', 'OpenJDK 64-Bit Server VM (build 25.0.1+8, mixed mode)'];
  writeFileSync(
    java,
    [
      '#!/bin/sh',
      'if [ "$1" = "-version" ]; then',
      `  printf '%s\\n' ${banner.map((line) => `'${line}'`).join(' ')} >&2`,
      '  exit 0',
      'fi',
      'exec java "$@"',
      '',
    ].join('\n'),
  );
  chmodSync(java, 0o755);
  return java;
}

before(async () => {
  const work = makeWorkDir('orvalis-java-refusal');
  newerJava = standInJava25(path.join(work, 'jdk-25'));
  const worldDir = path.join(work, 'world');
  const runtimesDir = path.join(work, 'runtimes');
  mkdirSync(worldDir);
  mkdirSync(runtimesDir);
  fixture = await startFixture({
    args: ['--game-world', worldDir, '--fake-game-version', GAME_VERSION, '--fake-game-java', '25', '--java-runtimes', runtimesDir, '--runtime-jvm', newerJava],
  });
  endpoints = {
    ...JSON.parse(readFileSync(path.join(worldDir, 'endpoints.json'), 'utf8')),
    ...JSON.parse(readFileSync(path.join(runtimesDir, 'endpoints.json'), 'utf8')),
  };
});

after(async () => {
  await fixture?.stop();
});

// Records, from before the press, every caption the launch overlay shows
// and whether it is still there, so what it showed is known without
// watching the clock.
async function watchOverlay(page) {
  await page.evaluate(() => {
    const seen = { captions: [], present: false, shownTimes: 0 };
    window.__overlay = seen;
    const look = () => {
      const overlay = document.querySelector('[data-testid="launch-animation"]');
      if (overlay && !seen.present) seen.shownTimes += 1;
      seen.present = Boolean(overlay);
      const caption = document.querySelector('[data-testid="launch-caption"]')?.textContent;
      if (caption && seen.captions[seen.captions.length - 1] !== caption) seen.captions.push(caption);
    };
    new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}

const overlaySeen = (page) => page.evaluate(() => window.__overlay);

// Keyboard first: the control takes the focus and Enter presses it.
async function pressByKeyboard(page, control) {
  await control.waitFor({ timeout: WAIT_MS });
  await control.focus();
  await page.keyboard.press('Enter');
}

const pressPlay = (page) => pressByKeyboard(page, page.getByTestId('play-button'));

// The first Play installs the version and is refused: the panel of its own,
// no overlay left and no "HAVE FUN!", no game started.
async function refusedPlay(app, screenshot) {
  const { page } = app;
  await page.getByTestId('play-button').filter({ hasText: 'Download & Play' }).waitFor({ timeout: WAIT_MS });
  await watchOverlay(page);
  await pressPlay(page);
  const panel = page.getByTestId('home-error');
  const { text } = await expectShown(panel, 'the refusal', (s) => s.text.includes(TITLE), LONG_MS);
  assert.match(text, REFUSED);
  assert.doesNotMatch(text, /clear the cache|Something Went Wrong/i);
  assert.equal(await panel.getByRole('button', { name: 'Try Again' }).count(), 0);
  await eventually('the overlay to end', async () => (await overlaySeen(page)).present === false);
  const seen = await overlaySeen(page);
  assert.ok(!seen.captions.includes('HAVE FUN!'), `the overlay played on: ${JSON.stringify(seen)}`);
  await page.screenshot({ path: shot(screenshot) });
  assert.doesNotMatch(app.log(), /Spawning game process/);
  return panel;
}

describe('the too-old refusal', () => {
  let app;
  after(async () => {
    await app?.stop();
  });

  test("is followed by the launcher's own Java from Settings, and the next Play takes it without a restart", { timeout: 4 * LONG_MS }, async () => {
    app = await startHome({ endpoints, env: { FAKEGAME_MODE: 'wait' }, seed: (tools) => seed(tools, GAME_VERSION) });
    const { page } = app;
    const panel = await refusedPlay(app, 'java-refusal-auto.png');
    assert.match(await panel.textContent(), /download the launcher's own Java in Settings → Java → Advanced Java Options/);

    // A second Play is refused the same way: nothing was changed yet.
    await watchOverlay(page);
    await pressPlay(page);
    await eventually('the second refusal', () => (app.log().match(/needs Java 25 or newer/g) ?? []).length >= 2, LONG_MS);
    await expectShown(panel, 'the refusal again', (s) => s.text.includes(TITLE));
    await eventually('the overlay to end again', async () => (await overlaySeen(page)).present === false);

    // The panel's first way out is the launcher's own Java, which works
    // whatever else is installed (Edit Profile stands beside it only when a
    // Java new enough is found on this machine). Its button opens Settings
    // at that download; Download Now is pressed there.
    assert.match(await panel.getByTestId('error-suggestion').textContent(), /Press Get Launcher Java/);
    await pressByKeyboard(page, panel.getByRole('button', { name: 'Get Launcher Java' }));
    await pressByKeyboard(page, page.getByTestId('java-download-now'));
    await page.getByTestId('java-installed-card').waitFor({ timeout: LONG_MS });
    // Settings' Java line names what the next launch takes.
    await expectShown(page.getByTestId('java-summary'), 'the Java line', (s) => /Bundled Java 25\.0\.1/.test(s.text));
    await page.screenshot({ path: shot('java-refusal-settings-after-download.png') });

    await page.evaluate(() => {
      window.location.hash = '#/';
    });
    await watchOverlay(page);
    await pressPlay(page);
    await eventually('the game to be launched', () => /Game process spawned successfully/.test(app.log()), LONG_MS);
    assert.match(app.log(), /Using bundled Java at: .*\/bin\/java/);
    await page.getByTestId('elapsed').waitFor({ timeout: LONG_MS });
    assert.equal(await page.getByTestId('home-error').count(), 0);
    // The started game has its overlay, played to its end.
    await eventually('the overlay to play to its end', async () => {
      const seen = await overlaySeen(page);
      return seen.captions.includes('HAVE FUN!') && !seen.present;
    });
  });

  test("is followed by a newer Java chosen in the profile's editor, and the next Play takes it", { timeout: 4 * LONG_MS }, async () => {
    await app?.stop();
    // The newer Java is one the launcher finds on this machine.
    app = await startHome({
      endpoints,
      env: { FAKEGAME_MODE: 'wait', JAVA_HOME: path.dirname(path.dirname(newerJava)) },
      seed: (tools) => seed(tools, GAME_VERSION),
    });
    const { page } = app;
    const panel = await refusedPlay(app, 'java-refusal-before-editor.png');

    await pressByKeyboard(page, panel.getByTestId('error-action-editProfile'));
    await pressByKeyboard(page, page.getByTestId('editor-tab-performance'));
    const java = page.getByTestId('profile-java');
    await eventually('the newer Java among the choices', async () => (await java.locator(`option[value="${newerJava}"]`).count()) === 1, LONG_MS);
    await java.focus();
    await java.selectOption(newerJava);
    await page.screenshot({ path: shot('java-refusal-editor.png') });
    await pressByKeyboard(page, page.getByTestId('profile-save'));
    await eventually('the profile to hold the newer Java', async () => {
      const profiles = (await app.invoke('get_profiles')).value;
      return JSON.stringify(profiles).includes(newerJava);
    });

    await page.evaluate(() => {
      window.location.hash = '#/';
    });
    await pressPlay(page);
    await eventually('the game to be launched', () => /Game process spawned successfully/.test(app.log()), LONG_MS);
    assert.match(app.log(), new RegExp(`Using specified Java: ${newerJava.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`));
  });
});
