// The game log panel over Home, in the real window at the smallest and at a
// large window: while the panel is open, Play (Stop and the running time
// while a game runs) stays in view above it, and reaching it with Tab puts
// it where the player sees it, never under the panel.
import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';
import { eventually, screenshotPath, startLauncher, WAIT_MS } from './harness.mjs';
import { seed } from './home_seed.mjs';

const LONG_MS = 120_000;
const WINDOWS = [
  { width: 1024, height: 650 },
  { width: 1920, height: 1080 },
];

let app;

after(async () => {
  await app?.stop();
});

// Moves the keyboard focus with Tab until the element with `testId` has it.
async function tabTo(page, testId) {
  for (let i = 0; i < 80; i++) {
    if (await page.evaluate((id) => document.activeElement?.getAttribute('data-testid') === id, testId)) return;
    await page.keyboard.press('Tab');
  }
  assert.fail(`Tab never reached ${testId}`);
}

// Where the Play button is against the panel, and what a press at its
// centre reaches.
const playAgainstPanel = (page) =>
  page.evaluate(() => {
    const button = document.querySelector('[data-testid="play-button"]');
    const panel = document.querySelector('[data-testid="log-viewer"]');
    const box = button.getBoundingClientRect();
    const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return {
      buttonBottom: Math.round(box.bottom),
      panelTop: Math.round(panel.getBoundingClientRect().top),
      reached: top ? `${top.tagName} ${top.closest('[data-testid]')?.getAttribute('data-testid') ?? ''}` : 'nothing',
      onButton: Boolean(top && button.contains(top)),
    };
  });

describe('the game log panel over Home', () => {
  test('leaves Play in view above it, where Tab reaches it', { timeout: 2 * LONG_MS }, async () => {
    app = await startLauncher({ seed: (tools) => seed(tools) });
    const { page } = app;
    for (const size of WINDOWS) {
      await page.setViewportSize(size);
      await page.evaluate(() => {
        window.location.hash = '#/';
      });
      await page.getByTestId('play-button').waitFor({ timeout: LONG_MS });
      await page.keyboard.press('Control+l');
      await page.getByTestId('log-viewer').waitFor({ timeout: WAIT_MS });
      // The panel slides in; measure once it rests on the window's bottom.
      await eventually('the panel to settle', () =>
        page.evaluate(() => {
          const panel = document.querySelector('[data-testid="log-viewer"]');
          return Math.abs(panel.getBoundingClientRect().top - (innerHeight - panel.offsetHeight)) < 1;
        }),
      );
      await page.locator('body').focus();
      await tabTo(page, 'play-button');
      const seen = await playAgainstPanel(page);
      await page.screenshot({ path: screenshotPath(`console-space-${size.width}x${size.height}.png`) });
      assert.ok(seen.buttonBottom <= seen.panelTop, `${size.width}x${size.height}: Play ends at ${seen.buttonBottom}, the panel starts at ${seen.panelTop}`);
      assert.equal(seen.onButton, true, `${size.width}x${size.height}: a press on Play reaches ${seen.reached}`);
      await page.keyboard.press('Escape');
      await page.getByTestId('log-viewer').waitFor({ state: 'detached', timeout: WAIT_MS });
    }
  });
});
