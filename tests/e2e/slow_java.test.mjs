// A Java that is slow to start, in the real window: the machine's Java
// behind a wrapper that waits 2 s before every start, found by the
// launcher's own detection on the search path. The fixture's game world
// publishes a version that needs Java 25, so the launch is refused, but
// only once the slow Java has answered, well after the overlay's opening.
// The overlay must hold its "launching" caption until the answer and never
// say "HAVE FUN!" for a game that did not start, on Home and on Partners;
// the refusal then stands in its error panel with the keyboard on its first
// way forward.
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { eventually, expectShown, makeWorkDir, screenshotPath, startFixture, startLauncher, WAIT_MS } from './harness.mjs';
import { seed } from './home_seed.mjs';

const LONG_MS = 120_000;
const GAME_VERSION = '26.1.2';
const SLOW_START_S = 2;
const TITLE = 'Java Too Old for This Version';
// ORVALIS_E2E_WINDOW=WIDTHxHEIGHT walks the same paths on a virtual X
// display at that window size, with the screenshots named after the size.
const WINDOW = /^(\d+)x(\d+)$/.exec(process.env.ORVALIS_E2E_WINDOW ?? '');
const shot = (name) => screenshotPath(WINDOW ? `${WINDOW[0]}-${name}` : name);

let fixture;
let endpoints;
let slowJavaDir;

// bin/java that sleeps before handing over to this machine's Java.
function slowJava(dir) {
  const machineJava = realpathSync(execFileSync('sh', ['-c', 'command -v java'], { encoding: 'utf8' }).trim());
  const java = path.join(dir, 'bin', 'java');
  mkdirSync(path.dirname(java), { recursive: true });
  writeFileSync(java, ['#!/bin/sh', `sleep ${SLOW_START_S}`, `exec '${machineJava}' "$@"`, ''].join('\n'));
  chmodSync(java, 0o755);
  return path.dirname(java);
}

before(async () => {
  const work = makeWorkDir('orvalis-slow-java');
  slowJavaDir = slowJava(path.join(work, 'slow-jdk'));
  const worldDir = path.join(work, 'world');
  mkdirSync(worldDir);
  fixture = await startFixture({
    args: ['--game-world', worldDir, '--fake-game-version', GAME_VERSION, '--fake-game-java', '25'],
    routes: {
      routes: [{ method: 'GET', path: '/api/partners', json: { data: [{ id: 1, name: 'Partner One', serverIp: '127.0.0.9', serverPort: 25565 }] } }],
    },
  });
  endpoints = { ...JSON.parse(readFileSync(path.join(worldDir, 'endpoints.json'), 'utf8')), web_service: fixture.url };
});

after(async () => {
  await fixture?.stop();
});

// Records, from before the press, every caption the overlay shows, when it
// appeared and when it went, without watching the clock from here.
async function watchOverlay(page) {
  await page.evaluate(() => {
    const seen = { captions: [], present: false, shownAt: null, goneAt: null };
    window.__overlay = seen;
    const look = () => {
      const overlay = document.querySelector('[data-testid="launch-animation"]');
      if (overlay && !seen.present) seen.shownAt = performance.now();
      if (!overlay && seen.present) seen.goneAt = performance.now();
      seen.present = Boolean(overlay);
      const caption = document.querySelector('[data-testid="launch-caption"]')?.textContent;
      if (caption && seen.captions[seen.captions.length - 1] !== caption) seen.captions.push(caption);
    };
    new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}

const overlaySeen = (page) => page.evaluate(() => window.__overlay);
const focusedTestId = (page) => page.evaluate(() => document.activeElement?.getAttribute('data-testid') ?? document.activeElement?.tagName);

async function pressByKeyboard(page, control) {
  await control.waitFor({ timeout: WAIT_MS });
  await control.focus();
  // When the press was made, in the page's own clock: the refusal must come
  // at least the slow start later, whatever the page did before its overlay.
  await page.evaluate(() => {
    window.__overlay.pressedAt = performance.now();
  });
  await page.keyboard.press('Enter');
}

// The refusal came after the slow Java's start, the overlay held its
// "launching" caption until then and ended with it, and the panel holds
// the keyboard on its first way forward.
async function expectRefusalAfterSlowStart(app, panel, screenshot) {
  const { page } = app;
  await expectShown(panel, 'the refusal', (s) => s.text.includes(TITLE), LONG_MS);
  await eventually('the overlay to end', async () => (await overlaySeen(page)).present === false);
  const seen = await overlaySeen(page);
  assert.ok(seen.shownAt !== null, 'the overlay showed');
  const heldMs = seen.goneAt - seen.shownAt;
  const answeredMs = seen.goneAt - seen.pressedAt;
  assert.ok(answeredMs >= SLOW_START_S * 1000, `the refusal answered after the slow start (${Math.round(answeredMs)} ms after the press)`);
  assert.deepEqual(seen.captions, ['INITIATING LAUNCH', 'LAUNCHING MINECRAFT']);
  // The keyboard is on the panel's first way forward.
  const firstAction = await panel.locator('[data-testid^="error-action-"]').first().getAttribute('data-testid');
  assert.equal(await focusedTestId(page), firstAction);
  await page.screenshot({ path: shot(screenshot) });
  assert.doesNotMatch(app.log(), /Spawning game process/);
  return heldMs;
}

describe('a Java slow to start', () => {
  let app;
  after(async () => {
    await app?.stop();
  });

  test('never shows "HAVE FUN!" before a refusal, on Home and on Partners', { timeout: 4 * LONG_MS }, async () => {
    app = await startLauncher({
      endpoints,
      display: Boolean(WINDOW),
      env: { FAKEGAME_MODE: 'wait', PATH: `${slowJavaDir}:${process.env.PATH}`, JAVA_HOME: '' },
      seed: (tools) => seed(tools, GAME_VERSION),
    });
    const { page } = app;
    if (WINDOW) await page.setViewportSize({ width: Number(WINDOW[1]), height: Number(WINDOW[2]) });

    // Home: the first Play installs the version, then the launch is refused.
    await page.getByTestId('play-button').filter({ hasText: 'Download & Play' }).waitFor({ timeout: WAIT_MS });
    await watchOverlay(page);
    await pressByKeyboard(page, page.getByTestId('play-button'));
    const homeHeld = await expectRefusalAfterSlowStart(app, page.getByTestId('home-error'), 'slow-java-home.png');

    // Partners: a card pressed from the keyboard, refused the same way.
    await page.evaluate(() => {
      window.location.hash = '#/partners';
    });
    const card = page.getByTestId('partner-card').first();
    await watchOverlay(page);
    await pressByKeyboard(page, card);
    const partnersHeld = await expectRefusalAfterSlowStart(app, page.getByTestId('partners-error'), 'slow-java-partners.png');
    console.log(`overlay held until the refusal: Home ${Math.round(homeHeld)} ms, Partners ${Math.round(partnersHeld)} ms`);

    // The refusal stays until acted on: its first way forward leads on, to
    // the launcher's own Java in Settings where the refusal names it, else
    // to the profile's editor.
    const firstAction = await page.getByTestId('partners-error').locator('[data-testid^="error-action-"]').first().getAttribute('data-testid');
    await page.keyboard.press('Enter');
    const destination = firstAction === 'error-action-openJavaDownload' ? 'java-download-now' : 'editor-tab-performance';
    await page.getByTestId(destination).waitFor({ timeout: WAIT_MS });
  });
});
