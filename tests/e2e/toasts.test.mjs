// Toasts in the real window on a virtual X display, at the smallest window
// the launcher allows (1024 by 650) and at 1920 by 1080: a notice shown
// while the top bar is on screen stays below it, so Settings and the
// language and account menus at the bar's right end stay where a press
// reaches them. Both notices come from the keyboard: the skin cache
// cleared, and an account added through its dialog.
import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';
import { expectShown, screenshotPath, startLauncher, WAIT_MS } from './harness.mjs';
import { seed } from './home_seed.mjs';

const LONG_MS = 120_000;
const WINDOWS = [
  { width: 1024, height: 650 },
  { width: 1920, height: 1080 },
];
const ADDED = 'Account added successfully!';

let app;

after(async () => {
  await app?.stop();
});

const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

// Waits for `notice` to end its slide in, then looks at the window once
// while it is shown: the notice lies right below the top bar at the right
// edge, and Settings and the language and account menus stay where a press
// reaches them.
async function expectClearOfTheTopBar(page, notice, size, picture) {
  const at = `${size.width}x${size.height}`;
  // A notice glides to its place (in from the edge, up once a dialog's Close
  // has left the corner): wait until it has arrived right below the bar.
  const bar = await page.locator('[data-top-bar]').boundingBox();
  const barBottom = bar.y + bar.height;
  await expectShown(
    notice,
    `the notice right below the top bar at ${at}`,
    (s) => s.visible && s.box.x + s.box.width <= size.width && s.box.y >= barBottom && s.box.y - barBottom < 40,
  );
  const seen = await page.evaluate((ids) => {
    const box = (element) => {
      const r = element.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    };
    const toast = [...document.querySelectorAll('[data-testid="toast"]')].find((t) => !t.hasAttribute('inert'));
    const controls = ids.map((id) => {
      const element = document.querySelector(`[data-testid="${id}"]`);
      const r = element.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return { id, box: box(element), reached: element.contains(hit) };
    });
    return { notice: toast ? box(toast) : null, bar: box(document.querySelector('[data-top-bar]')), controls };
  }, ['nav-settings', 'language-menu', 'account-menu']);
  await page.screenshot({ path: screenshotPath(`${picture}-${at}.png`) });

  const where = `at ${at}: ${JSON.stringify(seen)}`;
  assert.ok(seen.notice, `the notice left before the window was looked at ${where}`);
  assert.ok(!overlaps(seen.notice, seen.bar), `the notice covers the top bar ${where}`);
  for (const control of seen.controls) {
    assert.ok(control.reached && !overlaps(seen.notice, control.box), `${control.id} is not where a press reaches it ${where}`);
  }
  assert.ok(seen.notice.x + seen.notice.width > size.width - 40, `the notice is not at the right edge ${where}`);
  assert.ok(seen.notice.y - (seen.bar.y + seen.bar.height) < 40, `the notice is not right below the top bar ${where}`);
  await notice.waitFor({ state: 'detached', timeout: WAIT_MS });
}

describe('toasts', () => {
  test('a toast keeps clear of the top bar and its menus at both window sizes', { timeout: 3 * LONG_MS }, async () => {
    app = await startLauncher({
      display: true,
      // The Home tests' start: an offline account, the system's Java and a profile.
      seed: (context) => seed(context),
    });
    const { page } = app;
    const toast = (text) => page.locator('[data-testid="toast"]:not([inert])').filter({ hasText: text });

    for (const [index, size] of WINDOWS.entries()) {
      await page.setViewportSize(size);
      await page.getByTestId('nav-accounts').press('Enter');
      await page.getByTestId('accounts-screen').waitFor({ timeout: WAIT_MS });
      // The screen at this size before any notice (the first picture after
      // a resize takes the display longest, longer than a notice stays).
      await page.screenshot({ path: screenshotPath(`toast-screen-${size.width}x${size.height}.png`) });

      // A notice of a button on the screen.
      await page.getByRole('button', { name: 'Clear cache' }).first().press('Enter');
      await expectClearOfTheTopBar(page, toast(/cache cleared|No profiles found/), size, 'toast-below-top-bar');

      // A notice that comes as its dialog closes.
      await page.getByTestId('add-offline').press('Enter');
      const field = page.getByTestId('offline-username');
      await field.waitFor({ timeout: WAIT_MS });
      await field.pressSequentially(`Toaster${index}`);
      await field.press('Enter');
      // The notice comes while the dialog plays its way out; it is looked at
      // once the dialog has gone (its Close no longer in the corner).
      await field.waitFor({ state: 'detached', timeout: WAIT_MS });
      await expectClearOfTheTopBar(page, toast(ADDED), size, 'toast-after-dialog');
    }
  });
});
