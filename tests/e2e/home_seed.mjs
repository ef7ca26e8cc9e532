// What the Home tests start from: an offline account, the system's Java (no
// managed runtime to install) and one profile on a version of the fixture's
// game world.

export const FAKE_VERSION = 'fake-1.0';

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
