// @vitest-environment jsdom
// The profile editor's failures as the user reads them: the panel names the
// kind of failure, and a failure it cannot name by a rule of its own still
// shows what went wrong.
import { cleanup, configure, fireEvent, screen } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeLauncher, type Handler } from '../../lib/testing/fakeLauncher';
import { renderProfilesScreen } from './profilesTestbed';

MotionGlobalConfig.skipAnimations = true;
configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 30_000 });

beforeEach(() => window.localStorage.setItem('orvalis-language', 'en'));
afterEach(() => {
  cleanup();
  window.localStorage.clear();
});

// No profiles yet; the first profile is Fabric on 1.21.4 with the visual preset.
function launcherWith(overrides: Record<string, Handler>) {
  return fakeLauncher({
    get_profiles: () => [],
    get_selected_profile: () => null,
    get_accounts: () => ({ accounts: [] }),
    get_settings: () => ({ defaultMemory: 0, javaPath: '', showSnapshots: false }),
    get_version_manifest: () => ({ latest: { release: '1.21.4', snapshot: '' }, versions: [{ id: '1.21.4', type: 'release' }] }),
    get_total_memory_mb: () => 8192,
    get_presets: () => [],
    get_mod_compatibility: () => ({}),
    clean_temp_profiles: () => null,
    is_fabric_installed: () => true,
    install_mod_preset: () => ({ installed: [{ name: 'Sodium' }], skipped: [] }),
    move_profile_mods: () => null,
    ...overrides,
  });
}

describe('Profiles: a failed save in the editor', () => {
  it.each<{ what: string; overrides: Record<string, Handler>; name: string; reason: string | null }>([
    {
      what: 'a preset of which nothing could be installed',
      overrides: { install_mod_preset: () => ({ installed: [], skipped: [{ name: 'Sodium' }, { name: 'Iris' }] }) },
      name: '1-21-4',
      reason: 'Failed to install mods: Sodium, Iris',
    },
    {
      what: 'a name already taken',
      overrides: {
        create_profile: ({ name }: Record<string, unknown>) => {
          throw `A profile with the name '${name}' already exists`;
        },
      },
      name: '1-21-4',
      reason: "A profile with the name '1-21-4' already exists",
    },
    { what: 'an empty name, a message of the editor shown as it is', overrides: {}, name: '', reason: null },
  ])('$what', async ({ overrides, name, reason }) => {
    const launcher = launcherWith(overrides);
    renderProfilesScreen(launcher);
    fireEvent.click(await screen.findByTestId('profiles-create-first'));
    await screen.findByTestId('profile-editor');
    fireEvent.change(screen.getByTestId('profile-name'), { target: { value: name } });
    fireEvent.click(screen.getByTestId('profile-save'));
    const panel = await screen.findByTestId('inline-error');
    expect(panel.textContent).toBeTruthy();
    if (reason === null) {
      // The panel shows the editor's own message itself, once.
      expect(panel.textContent).toContain('Please enter a profile name.');
      expect(screen.queryByTestId('editor-error-reason')).toBeNull();
    } else {
      expect(screen.getByTestId('editor-error-reason').textContent).toBe(reason);
    }
    // Nothing half-made stays: the editor is still open over an empty list.
    expect(screen.getByTestId('profile-editor')).toBeTruthy();
    expect(screen.getByTestId('profiles-welcome')).toBeTruthy();
  });
});
