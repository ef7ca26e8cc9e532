// Home at the smallest window the launcher allows (1024 by 650), with the
// 3D player model drawn (on a virtual display, for WebGL) and the error
// panel shown under the card: the model is fitted to the shorter card,
// above the Play button, and the button stays the topmost element where
// the user presses it.
import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';
import { eventually, freePort, screenshotPath, startLauncher } from './harness.mjs';

const LONG_MS = 120_000;
const SMALLEST_WINDOW = { width: 1024, height: 650 };

let app;

after(async () => {
  await app?.stop();
});

describe('Home at the smallest window', () => {
  test('the player model fits the short card above the Play button, which stays on top, with the error panel shown', { timeout: 3 * LONG_MS }, async () => {
    const closed = await freePort();
    app = await startLauncher({
      display: true,
      endpoints: {
        // The install fails at once: the error panel shows under the card.
        version_manifest: `http://127.0.0.1:${closed}/mc/game/version_manifest_v2.json`,
        version_manifest_fallback: `http://127.0.0.1:${closed}/legacy/mc/game/version_manifest_v2.json`,
      },
      seed: async ({ cli }) => {
        const now = new Date().toISOString();
        await cli('save_accounts', {
          accountsData: {
            activeAccountId: 'offline-player',
            accounts: [
              {
                id: 'offline-player',
                type: 'OFFLINE',
                profile: { username: 'Tester', uuid: '11111111-2222-3333-8444-555555555555' },
                authState: 'offline',
                createdAt: now,
                lastUsedAt: now,
              },
            ],
          },
        });
        const settings = await cli('get_settings');
        await cli('save_settings', { settings: { ...settings, useSystemJava: true, javaSetupComplete: true, hide3dViewer: false } });
        await cli('create_profile', {
          name: 'Small',
          accountId: '',
          version: '1.20.1',
          javaPath: 'auto',
          memory: 1024,
          modLoader: 'vanilla',
          modPreset: 'none',
        });
      },
    });
    const { page } = app;
    await page.setViewportSize(SMALLEST_WINDOW);
    assert.deepEqual(await page.evaluate(() => ({ width: innerWidth, height: innerHeight })), SMALLEST_WINDOW);

    const play = page.getByTestId('play-button');
    await play.filter({ hasText: 'Download & Play' }).waitFor({ timeout: LONG_MS });
    // The model is drawn: its canvas has a WebGL context.
    await eventually('the 3D model', () =>
      page.evaluate(() => {
        const canvas = document.querySelector('[data-testid="player-card-viewer"] canvas');
        return Boolean(canvas && (canvas.getContext('webgl2') || canvas.getContext('webgl')));
      }),
    LONG_MS);
    await play.dispatchEvent('pointerdown');
    await page.getByTestId('home-error').waitFor({ timeout: LONG_MS });
    await page.waitForTimeout(500);
    await page.screenshot({ path: screenshotPath('home-small-window-error.png') });

    const hit = await page.evaluate(() => {
      const button = document.querySelector('[data-testid="play-button"]');
      const box = button.getBoundingClientRect();
      const area = document.querySelector('[data-testid="player-card-viewer"]').getBoundingClientRect();
      const canvas = document.querySelector('[data-testid="player-card-viewer"] canvas');
      const model = canvas.getBoundingClientRect();
      const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return {
        onButton: button.contains(top),
        topmost: top ? `${top.tagName} ${top.getAttribute('data-testid') ?? ''}` : 'nothing',
        area: { top: area.top, bottom: area.bottom, left: area.left, right: area.right },
        model: { top: model.top, bottom: model.bottom, left: model.left, right: model.right },
        buttonTop: box.top,
        // The drawing keeps the viewer's smallest height; it is shown scaled.
        drawnHeight: canvas.height / devicePixelRatio,
      };
    });
    // The card is shorter than the viewer's smallest height here, else the
    // check would prove nothing.
    assert.ok(hit.area.bottom - hit.area.top < 240, `the card's model area is ${hit.area.bottom - hit.area.top} px tall`);
    assert.ok(hit.drawnHeight >= 240, `the viewer draws ${hit.drawnHeight} px tall`);
    const inside = (a, b) => a.top >= b.top - 0.5 && a.bottom <= b.bottom + 0.5 && a.left >= b.left - 0.5 && a.right <= b.right + 0.5;
    assert.ok(inside(hit.model, hit.area), `the model ${JSON.stringify(hit.model)} leaves its area ${JSON.stringify(hit.area)}`);
    assert.ok(hit.model.bottom <= hit.buttonTop, `the model reaches down to ${hit.model.bottom}, the button starts at ${hit.buttonTop}`);
    assert.equal(hit.onButton, true, `the press at the Play button's centre reaches ${hit.topmost}`);
  });
});
