// What the Home tests start from: an offline account, the system's Java (no
// managed runtime to install) and one profile on a version of the fixture's
// game world.

import { readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { makeWorkDir, startFixture } from './harness.mjs';

export const FAKE_VERSION = 'fake-1.0';

// Reads what the fixture's game world publishes for the fake version (every
// server builds the same world, so a test learns a file's address before it
// starts the server that misbehaves there): `look` gets the version's
// description while a plain world server is up, and its answer is returned.
export async function fromPublishedVersion(look) {
  const worldDir = makeWorkDir('orvalis-world');
  const world = await startFixture({ args: ['--game-world', worldDir] });
  try {
    const endpoints = JSON.parse(readFileSync(path.join(worldDir, 'endpoints.json'), 'utf8'));
    const manifest = await (await fetch(endpoints.version_manifest)).json();
    const description = await (await fetch(manifest.versions.find((v) => v.id === FAKE_VERSION).url)).json();
    return await look(description);
  } finally {
    await world.stop();
    rmSync(worldDir, { recursive: true, force: true });
  }
}

// One offline account, the active one.
export function offlineAccountsData() {
  const now = new Date().toISOString();
  return {
    activeAccountId: 'offline-11111111-2222-3333-8444-555555555555',
    accounts: [
      {
        id: 'offline-11111111-2222-3333-8444-555555555555',
        type: 'OFFLINE',
        profile: { username: 'Tester', uuid: '11111111-2222-3333-8444-555555555555' },
        authState: 'offline',
        createdAt: now,
        lastUsedAt: now,
      },
    ],
  };
}

// The account and the settings: the Java gate passes on the system's Java.
export async function seedAccount({ cli }) {
  await cli('save_accounts', { accountsData: offlineAccountsData() });
  const settings = await cli('get_settings');
  await cli('save_settings', { settings: { ...settings, useSystemJava: true, javaSetupComplete: true } });
}

// The account, the settings and one profile on `version`.
export async function seed({ cli }, version = FAKE_VERSION) {
  await seedAccount({ cli });
  await cli('create_profile', {
    name: 'E2E',
    accountId: '',
    version,
    javaPath: 'auto',
    memory: 512,
    modLoader: 'vanilla',
    modPreset: 'none',
  });
}
