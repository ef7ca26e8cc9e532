// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { MemoryRouter, Route, Routes } from 'react-router';
import { I18nProvider } from '../i18n';
import { ExplainedFailure } from './classifyError';
import { ErrorDisplay, InlineError } from './ErrorDisplay';

const quietEvents = { track: () => undefined, setLanguage: () => undefined };

function renderAt(node: React.ReactNode) {
  return render(
    <I18nProvider usageEvents={quietEvents}>
      <MemoryRouter initialEntries={['/']}>
        <Routes>
          <Route path="/" element={node} />
          <Route path="/settings" element={<div data-testid="settings-screen" />} />
        </Routes>
      </MemoryRouter>
    </I18nProvider>,
  );
}

describe('ErrorDisplay', () => {
  beforeEach(() => window.localStorage.setItem('orvalis-language', 'en'));
  afterEach(() => {
    cleanup();
    window.localStorage.clear();
  });

  test('explains a classified failure, retries, and folds out the raw text', () => {
    const onRetry = vi.fn();
    renderAt(<ErrorDisplay error="Connection timed out while downloading" onRetry={onRetry} />);
    expect(screen.getByTestId('error-title').textContent).toBe('Connection Timed Out');
    expect(screen.getByTestId('error-message').textContent).toContain('took too long to respond');
    expect(screen.getByTestId('error-suggestion').textContent).toContain('Try again in a moment');
    fireEvent.click(screen.getByRole('button', { name: 'Try Again' }));
    expect(onRetry).toHaveBeenCalledTimes(1);

    expect(screen.queryByTestId('error-raw')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Still having issues?' }));
    expect(screen.getByTestId('error-raw').textContent).toBe('Connection timed out while downloading');
    expect(screen.getByTestId('error-recovery-steps').querySelectorAll('li')).toHaveLength(3);
  });

  test('offers no retry where it makes no sense', () => {
    renderAt(<ErrorDisplay error="Account authentication has expired. Please re-authenticate." onRetry={() => undefined} />);
    expect(screen.getByTestId('error-title').textContent).toBe('Login Expired');
    expect(screen.queryByRole('button', { name: 'Try Again' })).toBeNull();
  });

  test.each([
    ['Game is already running', 'Game Already Running', 'already running from this launcher'],
    ['No account associated with this profile. Please set up an account first.', 'No Account', 'no account to play with'],
    // Nothing matches: the generic headline, and the failure's own words under it.
    ['Failed to start the game: spawn failed', 'Something Went Wrong', 'Failed to start the game: spawn failed'],
  ])('names the known cause of "%s"', (error, title, message) => {
    renderAt(<ErrorDisplay error={error} />);
    expect(screen.getByTestId('error-title').textContent).toBe(title);
    expect(screen.getByTestId('error-message').textContent).toContain(message);
  });

  test('offers the ways forward the screen handles, and only those', () => {
    const useActiveAccount = vi.fn();
    renderAt(
      <ErrorDisplay
        error={new ExplainedFailure('No account associated with this profile. Please set up an account first.', 'accountRemoved')}
        actions={{ useActiveAccount, openAccounts: vi.fn() }}
      />,
    );
    expect(screen.getByTestId('error-title').textContent).toBe('Account Not Found');
    // The launch's own words stay beneath the headline.
    expect(screen.getByTestId('error-message').textContent).toBe('No account associated with this profile. Please set up an account first.');
    expect(screen.queryByTestId('error-action-editProfile')).toBeNull();
    expect(screen.queryByTestId('error-action-openAccounts')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Use Active Account' }));
    expect(useActiveAccount).toHaveBeenCalledTimes(1);
  });

  // The launcher's refusal of a Java too old for the game says what decides
  // this profile's Java and where to change it: the panel shows those words
  // and offers the ways out it names, with no "try again" or cache advice.
  // With "auto" and a Java the launcher can download, the first is the
  // launcher's own Java (Home offers the editor only when a newer Java is
  // installed to choose there).
  const EDIT = 'Press Edit Profile and choose a newer Java for this profile, then press Play again.';
  const DOWNLOAD = "Press Get Launcher Java: Settings opens at the launcher's own Java. Press Download Now there, then press Play again.";
  test.each([
    [
      'auto, with the launcher\'s Java to download',
      "Minecraft 26.1.2 needs Java 25 or newer, but this profile launches with Java 17.0.15 (java), which the launcher chose automatically. Choose a newer Java for this profile in Profiles → Edit Profile → Java, or download the launcher's own Java in Settings → Java → Advanced Java Options.",
      DOWNLOAD,
      ['openJavaDownload', 'editProfile'],
      'Get Launcher Java',
    ],
    [
      'auto, newer than any Java the launcher downloads',
      'Minecraft 30.1 needs Java 30 or newer, but this profile launches with Java 27.0.1 (java), which the launcher chose automatically. Choose a newer Java for this profile in Profiles → Edit Profile → Java.',
      EDIT,
      ['editProfile'],
      'Edit Profile',
    ],
    [
      'a Java path with alarming words in it',
      "Minecraft 1.21.4 needs Java 21 or newer, but this profile launches with Java 17.0.15 (/srv/permission denied/no space left/download the launcher's own Java in Settings → Java → Advanced Java Options./bin/java). Choose a newer Java for this profile in Profiles → Edit Profile → Java.",
      EDIT,
      ['editProfile'],
      'Edit Profile',
    ],
  ])('the too-old refusal (%s) has a panel of its own with the ways that work', (_case, text, suggestion, actions, label) => {
    const handlers = { editProfile: vi.fn(), openJavaDownload: vi.fn(), useActiveAccount: vi.fn() };
    renderAt(<ErrorDisplay error={text} onRetry={() => undefined} actions={handlers} />);
    expect(screen.getByTestId('error-title').textContent).toBe('Java Too Old for This Version');
    expect(screen.getByTestId('error-message').textContent).toBe(text);
    expect(screen.getByTestId('error-suggestion').textContent).toBe(suggestion);
    expect(screen.queryByRole('button', { name: 'Try Again' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Still having issues?' })).toBeNull();
    expect(screen.queryByText(/clear the cache/i)).toBeNull();
    expect(screen.getAllByTestId(/^error-action-/).map((button) => button.dataset.testid)).toEqual(actions.map((action) => `error-action-${action}`));
    fireEvent.click(screen.getByRole('button', { name: label }));
    expect(handlers[actions[0] as keyof typeof handlers]).toHaveBeenCalledTimes(1);
  });

  // Advice that speaks of clearing names the one control that clears the
  // downloaders' leftovers, where Settings shows it; none leads to the wipe
  // of every profile folder.
  test.each([
    ['Download Failed', 'Failed to download library after 5 retries'],
    ['File Corrupted', 'SHA1 mismatch: expected 0a1b, got 9f8e'],
    ['Resume Failed', 'HTTP 416'],
    ['Something Went Wrong', 'The launcher hit a snag'],
  ])('the %s panel leads to Clear Partial Downloads, not to the data wipe', (title, failure) => {
    renderAt(<ErrorDisplay error={failure} onRetry={() => undefined} />);
    expect(screen.getByTestId('error-title').textContent).toBe(title);
    const suggestion = screen.getByTestId('error-suggestion').textContent ?? '';
    expect(suggestion).toContain('Clear Partial Downloads in Settings → Clear Data');
    fireEvent.click(screen.getByRole('button', { name: 'Still having issues?' }));
    const steps = screen.getByTestId('error-recovery-steps').textContent ?? '';
    expect(steps).toContain('Clear Partial Downloads in Settings → Clear Data');
    for (const text of [suggestion, steps]) {
      expect(text).not.toMatch(/cache|Clear All Data/i);
    }
  });

  test('a disk that cannot take the files names the folder and what to do, with no retry', () => {
    const folder = '/home/p/.local/share/orvalis/assets/objects/ab';
    const cases = [
      [`Write error: No space left on device (os error 28) in folder "${folder}"`, 'Not Enough Space', 'Free up space on that drive'],
      [`Failed to create directory: Permission denied (os error 13) in folder "${folder}"`, 'Permission Denied', "Check that folder's owner and permissions"],
    ] as const;
    for (const [error, title, advice] of cases) {
      renderAt(<ErrorDisplay error={error} onRetry={() => undefined} />);
      expect(screen.getByTestId('error-title').textContent).toBe(title);
      expect(screen.getByTestId('error-message').textContent).toContain(folder);
      expect(screen.getByTestId('error-suggestion').textContent).toContain(advice);
      expect(screen.getByTestId('error-suggestion').textContent).not.toMatch(/administrator|different location/);
      expect(screen.queryByRole('button', { name: 'Try Again' })).toBeNull();
      cleanup();
    }
  });

  test('a version the list lacks offers Edit Profile and no retry', () => {
    const editProfile = vi.fn();
    renderAt(<ErrorDisplay error="Version 9.9.9 not found in manifest" onRetry={() => undefined} actions={{ editProfile }} />);
    expect(screen.getByTestId('error-title').textContent).toBe('Version Not Available');
    expect(screen.getByTestId('error-message').textContent).toContain('9.9.9');
    expect(screen.queryByRole('button', { name: 'Try Again' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Edit Profile' }));
    expect(editProfile).toHaveBeenCalledTimes(1);
  });

  test('shows a validation message directly, without message or suggestion', () => {
    renderAt(<ErrorDisplay error="Please enter the authorization code" onRetry={() => undefined} />);
    expect(screen.getByTestId('error-title').textContent).toBe('Please enter the authorization code');
    expect(screen.queryByTestId('error-message')).toBeNull();
    expect(screen.queryByTestId('error-suggestion')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Try Again' })).toBeNull();
  });

  test('Open Settings goes to the settings screen and dismisses', () => {
    const onDismiss = vi.fn();
    renderAt(<ErrorDisplay error={new Error('No space left on device (os error 28)')} onDismiss={onDismiss} />);
    expect(screen.getByTestId('error-title').textContent).toBe('Not Enough Space');
    fireEvent.click(screen.getByRole('button', { name: 'Open Settings' }));
    expect(screen.getByTestId('settings-screen')).toBeTruthy();
    expect(onDismiss).toHaveBeenCalledTimes(1);
  });

  test('the compact form is one row with its retry', () => {
    const onRetry = vi.fn();
    renderAt(<ErrorDisplay error="HTTP 416" onRetry={onRetry} compact />);
    expect(screen.getByTestId('error-title').textContent).toBe('Resume Failed');
    expect(screen.queryByRole('button', { name: 'Open Settings' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Try Again' }));
    expect(onRetry).toHaveBeenCalledTimes(1);
  });
});

describe('InlineError', () => {
  afterEach(cleanup);

  // Each refusal of a profile's change gets its own words, and its advice
  // names only what the editor shows: a name to change, a file to move (by
  // its path), or Try Again once the other change is done.
  test.each([
    [
      'Failed to rename profile directory: Not a directory (os error 20); in the way: "/home/p/.orvalis/profiles/B"',
      'Profile Name Taken by a File',
      'Choose a different name, or move the file /home/p/.orvalis/profiles/B out of the profiles folder, then press Save Changes again.',
      false,
    ],
    [
      "The launcher is still changing this profile's mods. Try again when it has finished.",
      'Mods Still Being Changed',
      'Wait until it has finished, then press Try Again.',
      true,
    ],
    [
      'The mods folder changed after you confirmed: late.jar would also be set aside. Nothing was moved.',
      'New Files in the Mods Folder',
      'Press Try Again: you will be asked about the new files before anything moves.',
      true,
    ],
  ])('%s', (error, title, suggestion, retry) => {
    renderAt(<InlineError error={error} onRetry={() => undefined} />);
    expect(screen.getByTestId('error-title').textContent).toBe(title);
    expect(screen.getByText(suggestion)).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Try Again' }) !== null).toBe(retry);
  });

  test('shows title and suggestion, and a retry only when retryable', () => {
    const onRetry = vi.fn();
    renderAt(<InlineError error="Failed to download Java runtime" onRetry={onRetry} />);
    expect(screen.getByTestId('error-title').textContent).toBe('Java Download Failed');
    fireEvent.click(screen.getByRole('button', { name: 'Try Again' }));
    expect(onRetry).toHaveBeenCalledTimes(1);
    cleanup();
    renderAt(<InlineError error="Profile Survival already exists" onRetry={onRetry} />);
    expect(screen.getByTestId('error-title').textContent).toBe('Profile Already Exists');
    expect(screen.queryByRole('button', { name: 'Try Again' })).toBeNull();
  });
});
