// The game's console in the real window, on a virtual display, driven by
// the keyboard: two games in a row on a profile played before. The game's
// logging starts 2 s in, as the real game's does, and moves the earlier
// log aside then. The console shows the running game's lines from its
// first, each once, and none of an earlier game's: not the earlier
// session's thousands of lines, not the first game's in the second.
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { eventually, expectShown, makeWorkDir, screenshotPath, startFixture, startLauncher, WAIT_MS } from './harness.mjs';
import { seed } from './home_seed.mjs';

const LONG_MS = 120_000;
const EARLIER_LINES = 3000;
const SMALL = { width: 1024, height: 650 };
const LARGE = { width: 1920, height: 1080 };
// What the page shows while the game's logging has not started yet, and
// a little after: long enough to see the earlier log if it were shown.
const WATCH_MS = 4000;

let fixture;
let app;

before(async () => {
  const worldDir = makeWorkDir('orvalis-world');
  fixture = await startFixture({ args: ['--game-world', worldDir] });
  const endpoints = JSON.parse(readFileSync(path.join(worldDir, 'endpoints.json'), 'utf8'));
  app = await startLauncher({
    display: true,
    endpoints,
    env: { FAKEGAME_MODE: 'wait', FAKEGAME_LOG_DELAY_MS: '2000', FAKEGAME_TICK_MS: '500' },
    seed: async (tools) => {
      await seed(tools);
      // The profile was played before: the last session's log is there.
      const logs = path.join(tools.work, 'home', '.orvalis', 'logs');
      mkdirSync(logs, { recursive: true });
      let earlier = '';
      for (let i = 1; i <= EARLIER_LINES; i++) earlier += `[09:00:00] [Render thread/INFO]: Earlier session line ${i}\n`;
      writeFileSync(path.join(logs, 'latest.log'), earlier);
    },
  });
});

after(async () => {
  await app?.stop();
  await fixture?.stop();
});

const consoleLines = (page) => page.getByTestId('log-line').allTextContents();

// Moves the keyboard focus with Tab until the element with `testId` has it.
async function tabTo(page, testId) {
  for (let i = 0; i < 80; i++) {
    if (await page.evaluate((id) => document.activeElement?.getAttribute('data-testid') === id, testId)) return;
    await page.keyboard.press('Tab');
  }
  assert.fail(`Tab never reached ${testId}`);
}

// Presses Play (or Stop) from the keyboard.
async function pressPlay(page) {
  await tabTo(page, 'play-button');
  await page.keyboard.press('Enter');
}

// Watches the console from the press until the game's logging has
// started and a few of its lines have come: every line seen on the way is
// checked against `foreign` (lines that are not this game's). Until the
// new game runs, the console still holds the stopped game's lines; it
// starts afresh, empty, when the new one does.
async function watchGame(page, foreign, shot) {
  const strays = new Set();
  let fresh = false;
  let started = 0;
  const lines = await eventually(
    'the running game to log three ticks',
    async () => {
      const now = await consoleLines(page);
      if (!fresh && now.length === 0) {
        fresh = true;
        started = Date.now();
      }
      if (!fresh) return null;
      for (const line of now.filter(foreign)) strays.add(line);
      return Date.now() - started > WATCH_MS && now.some((line) => line.endsWith('Tick 3')) ? now : null;
    },
    LONG_MS,
  );
  await page.screenshot({ path: screenshotPath(shot) });
  assert.equal(strays.size, 0, `the console showed lines that are not this game's, as:\n${[...strays].slice(0, 3).join('\n')}`);
  // From its first line, each once, in order.
  assert.equal(lines[0], '[00:00:00] [main/INFO]: Fake game starting', lines.slice(0, 5).join('\n'));
  assert.match(lines[2], /Setting user: Tester$/);
  assert.equal(new Set(lines).size, lines.length, `a line shown twice:\n${lines.join('\n')}`);
  const ticks = lines.filter((line) => / Tick \d+$/.test(line)).map((line) => Number(line.split(' Tick ')[1]));
  assert.deepEqual(ticks, ticks.map((_, i) => i + 1));
  const processes = lines.filter((line) => /: Process \d+$/.test(line));
  assert.equal(processes.length, 1, processes.join('\n'));
  return { lines, process: processes[0] };
}

async function stopGame(page) {
  const play = page.getByTestId('play-button');
  await expectShown(play, 'the stop guard to pass', (s) => !s.disabled, 40_000);
  await pressPlay(page);
  await play.filter({ hasText: 'PLAY' }).waitFor({ timeout: WAIT_MS });
}

describe('The console across game starts', () => {
  test('two games in a row each show their own lines, none of an earlier game', { timeout: 6 * LONG_MS }, async () => {
    const { page } = app;
    await page.setViewportSize(SMALL);
    const play = page.getByTestId('play-button');
    await play.filter({ hasText: 'Download & Play' }).waitFor({ timeout: LONG_MS });

    // Ctrl+L opens the console, empty before a game runs.
    await page.keyboard.press('Control+l');
    await page.getByTestId('log-viewer').waitFor({ timeout: WAIT_MS });
    assert.equal((await consoleLines(page)).length, 0);

    // The first game of the session installs, then runs over the earlier
    // session's log.
    await pressPlay(page);
    const first = await watchGame(page, (line) => line.includes('Earlier session'), 'console-first-game-1024x650.png');
    const logs = path.join(app.homeDir, '.orvalis', 'logs');
    assert.ok(
      readdirSync(logs).some((name) => /^\d{4}-\d{2}-\d{2}-1\.log\.gz$/.test(name)),
      `the game set the earlier log aside: ${readdirSync(logs).join(', ')}`,
    );
    await stopGame(page);

    // The second game, at the large window: the first one's log is now the
    // earlier log.
    await page.setViewportSize(LARGE);
    await pressPlay(page);
    const second = await watchGame(
      page,
      (line) => line.includes('Earlier session') || line === first.process,
      'console-second-game-1920x1080.png',
    );
    assert.notEqual(second.process, first.process);
    await stopGame(page);
    // The console keeps the stopped game's lines.
    assert.deepEqual((await consoleLines(page)).slice(0, second.lines.length), second.lines);
    await page.screenshot({ path: screenshotPath('console-second-game-stopped-1920x1080.png') });
  });
});
