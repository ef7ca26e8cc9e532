// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../i18n';
import type { InvokeFn, ListenFn } from '../../lib/bridge';
import { fakeLauncher } from '../../lib/testing/fakeLauncher';

// The gate talks to the launcher through the page's bridge: here a fake
// launcher whose runtime download never ends until it is cancelled.
let stopSetup: (reason: string) => void = () => undefined;
const launcher = fakeLauncher({
  get_settings: () => ({ javaSetupComplete: false, useSystemJava: false }),
  check_bundled_java: () => ({ installed: false }),
  check_system_java: () => false,
  setup_bundled_java: () => new Promise((_, reject) => (stopSetup = reject)),
  'plugin:log|log': () => null,
  cancel_java_setup: () => {
    stopSetup('Java download cancelled');
    return true;
  },
});
const bridge = vi.hoisted(() => ({ invoke: null as InvokeFn | null, listen: null as ListenFn | null }));
bridge.invoke = launcher.invoke;
bridge.listen = launcher.listen;
vi.mock('../../lib/bridge', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../lib/bridge')>()),
  invoke: ((name: string, args?: object) => bridge.invoke!(name, args)) as InvokeFn,
  listen: ((event: string, handler: (payload: unknown) => void) => bridge.listen!(event, handler)) as ListenFn,
}));

const { JavaSetupOverlay } = await import('./JavaSetupOverlay');

MotionGlobalConfig.skipAnimations = true;
afterEach(cleanup);

async function settle() {
  await act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
}

describe('Java setup overlay', () => {
  it('shows a retried download as retrying with its attempt, and Cancel stops it and offers Retry', async () => {
    render(
      <I18nProvider usageEvents={{ track: () => undefined, setLanguage: () => undefined }}>
        <JavaSetupOverlay onComplete={() => undefined} />
      </I18nProvider>,
    );
    await settle();
    expect(screen.getByTestId('java-setup').dataset.state).toBe('downloading');
    expect(screen.queryByTestId('java-setup-retry')).toBeNull();

    act(() =>
      launcher.emit('java-setup-progress', {
        status: 'Retrying Java 27 download...',
        stage: 'downloading',
        current: 0,
        total: 100,
        percentage: 0,
        javaVersion: '27',
        attempt: 4,
      }),
    );
    expect(screen.getByTestId('java-setup-retry').textContent).toBe('Retrying, attempt 4');

    fireEvent.click(screen.getByTestId('java-setup-cancel'));
    await settle();
    expect(launcher.callsTo('cancel_java_setup')).toEqual([{ javaVersion: '27' }]);
    // The player's own Cancel is no failure: no "Download Failed", no error
    // box, no antivirus advice; Retry and Skip stay.
    expect(screen.getByTestId('java-setup').dataset.state).toBe('download-cancelled');
    expect(screen.getByText('Download Cancelled')).toBeTruthy();
    expect(screen.getByTestId('java-setup-cancelled').textContent).toBe(
      'You stopped the Java download. Download it again, or skip the setup.',
    );
    expect(screen.queryByText('Download Failed')).toBeNull();
    expect(screen.queryByTestId('java-setup-error')).toBeNull();
    expect(screen.queryByText(/antivirus/)).toBeNull();
    expect(screen.getByText('Retry')).toBeTruthy();
    expect(screen.getByText('Skip setup anyway')).toBeTruthy();
  });
});

describe('Java setup overlay after a failed download', () => {
  // The launcher's own failure texts, one per cause, and the advice each
  // gets: only a file that vanished or could not be made runnable is put
  // down to security software.
  const ANTIVIRUS = 'Some antivirus or security software may block the Java installation. If the download keeps failing, try temporarily disabling your antivirus and retry.';
  const DAMAGED =
    'The downloaded Java did not match its published checksum: it was damaged on the way. Retry downloads it again from the start; if it keeps failing, try again later or on another network.';
  const NETWORK = 'The Java download server could not be reached. Check your internet connection, then retry.';
  const cases: Array<[string, string, string | null]> = [
    ['a checksum mismatch', `Failed to download Java after multiple retries: SHA256 mismatch: expected ${'0'.repeat(64)}, got ${'a'.repeat(64)} (downloaded 4096 bytes)`, DAMAGED],
    ['no connection', 'Failed to download Java after multiple retries: Failed to connect - check your internet connection (downloaded 0 bytes)', NETWORK],
    ['a server fault', 'Failed to download Java after multiple retries: HTTP error: 503 Service Unavailable (downloaded 0 bytes)', NETWORK],
    ['a stalled transfer', 'Failed to download Java after multiple retries: Connection stalled: 12 bytes/sec (minimum: 512) (downloaded 2048 bytes)', NETWORK],
    ['the executable gone after unpacking', 'Java installation failed: executable not found at "/home/u/.local/share/Orvalis/java.installing/jdk-27+9-jre/bin/java"', ANTIVIRUS],
    ['an executable that cannot be made runnable', 'Failed to set permissions: Operation not permitted', ANTIVIRUS],
    ['the download removed before it was checked', 'Failed to download Java after multiple retries: Failed to open file: No such file or directory (downloaded 8192 bytes)', ANTIVIRUS],
    ['a full disk', 'Failed to download Java after multiple retries: Failed to write file: No space left on device (downloaded 1024 bytes)', null],
    ['unreadable settings', 'Failed to read settings: Permission denied', null],
  ];
  it.each(cases)('after %s it advises by that cause, and Retry downloads again from the start', async (_what, failure, advice) => {
    const failing = fakeLauncher({
      get_settings: () => ({ javaSetupComplete: false, useSystemJava: false }),
      check_bundled_java: () => ({ installed: false }),
      check_system_java: () => false,
      setup_bundled_java: () => {
        throw failure;
      },
      'plugin:log|log': () => null,
    });
    bridge.invoke = failing.invoke;
    bridge.listen = failing.listen;
    try {
      render(
        <I18nProvider usageEvents={{ track: () => undefined, setLanguage: () => undefined }}>
          <JavaSetupOverlay onComplete={() => undefined} />
        </I18nProvider>,
      );
      await settle();
      expect(screen.getByTestId('java-setup').dataset.state).toBe('download-failed');
      expect(screen.getByTestId('java-setup-error').textContent).toBe(failure);
      expect(screen.queryByTestId('java-setup-advice')?.textContent ?? null).toBe(advice);
      expect(screen.queryByText(/antivirus/) !== null).toBe(advice === ANTIVIRUS);
      fireEvent.click(screen.getByText('Retry'));
      await settle();
      expect(failing.callsTo('setup_bundled_java')).toEqual([{ forceRedownload: false }, { forceRedownload: true }]);
    } finally {
      bridge.invoke = launcher.invoke;
      bridge.listen = launcher.listen;
    }
  });
});
