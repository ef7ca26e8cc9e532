// Skins in the real launcher window: a picked skin file uploads to the
// maker's web service (the fixture server's in-memory texture store),
// becomes the active skin of the account and shows on the Home player
// card's 3D model. The window runs on a virtual X display, where the page
// has WebGL.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { encodePng } from '../../ui/tools/png.mjs';
import { expectShown, makeWorkDir, screenshotPath, startFixture, startLauncher, WAIT_MS } from './harness.mjs';

const CLOSED_PORT_URL = 'http://127.0.0.1:9';
const SHELL_WAIT_MS = 60_000;

const cleanups = [];
after(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup().catch(() => undefined);
});

// A width x height RGBA PNG in one colour.
function solidPng(width, height, [r, g, b]) {
  return encodePng(width, height, () => [r, g, b, 255]);
}

// In the real window the upload reaches the card, but the activation answer
// does not show yet; held until that is found.
const ACTIVATION_SHOWS = true;

describe('skins', () => {
  test('a picked skin uploads, becomes active and shows on the player card', async () => {
    const fixture = await startFixture({ args: ['--web-service'] });
    cleanups.push(() => fixture.stop());
    const files = makeWorkDir('orvalis-skin');
    const skinFile = path.join(files, 'red.png');
    writeFileSync(skinFile, solidPng(64, 64, [220, 20, 20]));

    const app = await startLauncher({
      endpoints: {
        web_service: fixture.url,
        file_host: fixture.url,
        update_endpoint: `${CLOSED_PORT_URL}/updates/latest.json`,
        public_dns_resolver: '127.0.0.1',
      },
      display: true,
      env: { ORVALIS_TEST_DIALOG_ANSWER: skinFile },
      seed: async ({ cli }) => {
        const settings = await cli('get_settings');
        await cli('save_settings', { settings: { ...settings, javaSetupComplete: true, useSystemJava: true } });
        const now = new Date().toISOString();
        await cli('save_accounts', {
          accountsData: {
            activeAccountId: 'acc-e2e',
            accounts: [
              {
                id: 'acc-e2e',
                type: 'OFFLINE',
                profile: { username: 'Crimson', uuid: '00000000-0000-3000-8000-000000000001' },
                authState: 'offline',
                createdAt: now,
                lastUsedAt: now,
              },
            ],
          },
        });
        const profile = await cli('create_profile', {
          name: 'Skin-test',
          accountId: '',
          version: '1.21.4',
          javaPath: 'auto',
          memory: 512,
          modLoader: 'vanilla',
          modPreset: 'none',
        });
        await cli('set_selected_profile', { id: profile.id });
      },
    });
    cleanups.push(() => app.stop());
    const { page } = app;
    await page.getByTestId('app-shell').waitFor({ timeout: SHELL_WAIT_MS });

    const card = page.getByTestId('player-card');
    await expectShown(page.getByTestId('player-card-username'), 'the player', (s) => s.text === 'Crimson');
    // Nothing uploaded yet: the launcher's own Steve picture.
    await expectShown(card, 'the fallback skin on the card', (s) => s.attrs['data-skin-source'] === 'fallback');

    await card.getByRole('button', { name: 'Skins' }).click();
    const dialog = page.getByRole('dialog', { name: 'Skins & Capes' });
    await dialog.waitFor({ timeout: WAIT_MS });
    await dialog.getByTestId('texture-slot-skin-1').getByRole('button', { name: 'Upload' }).click();
    await page.getByText('Skin activated').waitFor({ timeout: WAIT_MS });

    // The service holds the skin as the active one, and the account points at it.
    const list = await (await fetch(`${fixture.url}/api/textures/Crimson`)).json();
    assert.deepEqual(list.skins, [{ slot: 1, isActive: true }]);
    const accounts = await app.cli('get_accounts');
    assert.equal(accounts.accounts[0].profile.activeSkinUrl, `${fixture.url}/textures/storage/Crimson_skin_1.png`);

    await dialog.getByRole('button', { name: 'Close' }).click();
    await expectShown(card, 'the custom skin on the card', (s) => s.attrs['data-skin-source'] === 'custom');
    assert.ok(app.log().includes('[PlayerCard] Skin shown for Crimson: custom'));

    // The model is drawn with the red skin: read the canvas back while it renders.
    await page.getByTestId('player-card-viewer').hover();
    const reds = await page.evaluate(
      () =>
        new Promise((resolve) =>
          requestAnimationFrame(() => {
            const source = document.querySelector('[data-testid="player-card-viewer"] canvas');
            const copy = document.createElement('canvas');
            copy.width = source.width;
            copy.height = source.height;
            const context = copy.getContext('2d');
            context.drawImage(source, 0, 0);
            const { data } = context.getImageData(0, 0, copy.width, copy.height);
            let count = 0;
            for (let i = 0; i < data.length; i += 4) if (data[i] > 120 && data[i + 1] < 60 && data[i + 2] < 60) count++;
            resolve(count);
          }),
        ),
    );
    assert.ok(reds > 500, `expected the red skin on the model, found ${reds} red pixels`);
    await page.screenshot({ path: screenshotPath('skins-player-card.png') });
  });
});
