// The settings screen's services in the real window: a diagnostic report
// sent to the fixture's web service with its id shown, and Discord presence
// following the game from the launcher to playing and back, as a fake
// Discord socket sees it.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { eventually, expectShown, makeWorkDir, screenshotPath, startFakeDiscord, startFixture, startLauncher, WAIT_MS } from './harness.mjs';

const FAKE_VERSION = 'fake-1.0';
const LONG_MS = 120_000;

let fixture;
let worldEndpoints;

function offlineAccounts() {
  const now = new Date().toISOString();
  const id = 'offline-11111111-2222-3333-8444-555555555555';
  return {
    activeAccountId: id,
    accounts: [
      {
        id,
        type: 'OFFLINE',
        profile: { username: 'Tester', uuid: '11111111-2222-3333-8444-555555555555' },
        authState: 'offline',
        createdAt: now,
        lastUsedAt: now,
      },
    ],
  };
}

async function seed({ cli }) {
  await cli('save_accounts', { accountsData: offlineAccounts() });
  const settings = await cli('get_settings');
  await cli('save_settings', {
    settings: { ...settings, useSystemJava: true, javaSetupComplete: true, discordRichPresence: true },
  });
  await cli('create_profile', {
    name: 'E2E',
    accountId: '',
    version: FAKE_VERSION,
    javaPath: 'auto',
    memory: 512,
    modLoader: 'vanilla',
    modPreset: 'none',
  });
}

function endpoints() {
  return {
    ...worldEndpoints,
    web_service: fixture.url,
    diagnostics_game_metadata: fixture.url,
    diagnostics_fabric_meta: fixture.url,
    diagnostics_modrinth_cdn: fixture.url,
    diagnostics_modrinth_api: fixture.url,
  };
}

before(async () => {
  const worldDir = makeWorkDir('orvalis-world');
  fixture = await startFixture({ args: ['--game-world', worldDir, '--web-service'] });
  worldEndpoints = JSON.parse(readFileSync(path.join(worldDir, 'endpoints.json'), 'utf8'));
});

after(async () => {
  await fixture?.stop();
});

describe('settings services', () => {
  test('a diagnostic report reaches the web service and its id is shown', { timeout: LONG_MS }, async () => {
    const app = await startLauncher({ endpoints: endpoints(), seed });
    try {
      const { page } = app;
      await page.getByTestId('app-shell').waitFor({ timeout: 60_000 });
      await page.getByTestId('nav-settings').click();
      await page.getByTestId('report-send').click();
      const shown = (await expectShown(page.getByTestId('report-id'), 'the report id', (s) => s !== null, LONG_MS)).text.trim();
      const reports = await (await fetch(`${fixture.url}/api/exceptions`)).json();
      const guids = JSON.stringify(reports);
      assert.ok(shown.length > 0);
      assert.ok(guids.includes(shown), `the shown id ${shown} is one the service answered`);
      await page.getByTestId('settings-diagnostics').scrollIntoViewIfNeeded();
      await page.screenshot({ path: screenshotPath('settings-report-sent.png') });
    } finally {
      await app.stop();
    }
  });

  test('presence follows the game from the launcher to playing and back', { timeout: 3 * LONG_MS }, async () => {
    const work = makeWorkDir();
    const runtime = path.join(work, 'runtime');
    mkdirSync(runtime, { recursive: true });
    const discord = await startFakeDiscord(runtime);
    const app = await startLauncher({ work, endpoints: endpoints(), env: { FAKEGAME_MODE: 'wait' }, seed });
    try {
      const { page } = app;
      const texts = () => discord.frames.map((frame) => JSON.stringify(frame.payload ?? null));
      const index = (needle, from = 0) => texts().findIndex((text, i) => i >= from && text.includes(needle));
      await eventually('presence in the launcher', () => index('In the Launcher') >= 0, LONG_MS);

      const play = page.getByTestId('play-button');
      await play.filter({ hasText: 'Download & Play' }).waitFor({ timeout: WAIT_MS });
      await play.dispatchEvent('pointerdown');
      await eventually('presence in game', () => index('In Game') >= 0, 2 * LONG_MS);
      const playing = index('In Game');
      assert.ok(texts()[playing].includes(FAKE_VERSION), texts()[playing]);

      // The game ends; the page sets the launcher presence again.
      const stopped = await app.invoke('kill_game');
      assert.equal(stopped.ok, true);
      await eventually('presence back in the launcher', () => index('In the Launcher', playing + 1) > playing, LONG_MS);
    } finally {
      await app.stop();
      await discord.stop();
    }
  });
});
