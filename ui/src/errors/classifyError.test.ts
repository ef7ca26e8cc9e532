import { describe, expect, test } from 'vitest';
import { classifyError, describeError, ExplainedFailure, isRetryableError } from './classifyError';

describe('classifyError', () => {
  const cases: [string, string, string, boolean][] = [
    ['Account authentication has expired. Please re-authenticate.', 'auth', 'errors.authExpired.title', false],
    ['Token refresh failed - refresh token may have expired', 'auth', 'errors.authExpired.title', false],
    ["Java not found. Please install Java 17 or later and ensure it's in your PATH.", 'java', 'errors.javaNotFound.title', false],
    ['Download failed. Please try again.', 'unknown', 'errors.unknown.title', true],
    ['Failed to download Java runtime', 'java', 'errors.javaDownloadFailed.title', true],
    ['Connection timed out while downloading', 'timeout', 'errors.connectionTimeout.title', true],
    ['connection refused', 'network', 'errors.connectionFailed.title', true],
    ['Your network filter detected and blocked us', 'network', 'errors.networkBlocked.title', true],
    ['Please check your internet connection', 'network', 'errors.checkInternet.title', true],
    ['No such file or directory (os error 2)', 'disk', 'errors.tempFileFailed.title', true],
    ['Failed to create game directory: Permission denied (os error 13)', 'disk', 'errors.permissionDenied.title', false],
    ['No space left on device (os error 28)', 'disk', 'errors.diskFull.title', false],
    ['NO SPACE LEFT ON DEVICE', 'disk', 'errors.diskFull.title', false],
    ['Download incomplete: 3 libraries and 12 assets failed', 'download', 'errors.downloadIncomplete.title', true],
    [
      "Download incomplete: 0 libraries and 1 assets failed to download. Check your internet connection and try again.\n  Asset 'minecraft/sounds/click.ogg': Failed after 11 attempts: HTTP 404 Not Found",
      'download',
      'errors.downloadIncomplete.title',
      true,
    ],
    ['Download of client.jar failed after 5 retries', 'download', 'errors.downloadFailed.title', true],
    ['SHA1 mismatch for client.jar', 'download', 'errors.hashMismatch.title', true],
    // A damaged copy after retries is still a damaged copy.
    ['Failed to download client JAR after multiple retries: SHA1 mismatch: expected 0a1b, got 9f8e', 'download', 'errors.hashMismatch.title', true],
    ['HTTP 416 from server', 'download', 'errors.resumeFailed.title', true],
    ['Profile "Survival" already exists', 'profile', 'errors.profileExists.title', false],
    ['Failed to rename profile directory: Directory not empty (os error 39)', 'profile', 'errors.profileFolderTaken.title', false],
    ['Failed to rename profile directory: Not a directory (os error 20)', 'profile', 'errors.profileFolderTaken.title', false],
    ['Failed to rename profile directory: Permission denied (os error 13)', 'disk', 'errors.permissionDenied.title', false],
    ['Failed to rename profile directory: Directory not empty (os error 39); in the way: "/home/p/.orvalis/profiles/B"', 'profile', 'errors.profileFolderTaken.title', false],
    ['Failed to rename profile directory: Not a directory (os error 20); in the way: "/home/p/.orvalis/profiles/B"', 'profile', 'errors.profileFileInWay.title', false],
    // A change of a profile's mods that waits for another one, in this
    // window or another launcher: waiting helps, not the cache.
    ["The launcher is still changing this profile's mods. Try again when it has finished.", 'profile', 'errors.profileModsBusy.title', true],
    ["Another launcher is changing this profile's mods. Try again when it has finished.", 'profile', 'errors.profileModsBusy.title', true],
    ['The mods folder changed after you confirmed: late.jar would also be set aside. Nothing was moved.', 'profile', 'errors.modsFolderChanged.title', true],
    ['Something nobody expected', 'unknown', 'errors.unknown.title', true],
    // The launch's own checks, each with its headline.
    ['No account associated with this profile. Please set up an account first.', 'account', 'errors.noAccount.title', false],
    ['Game is already running', 'game', 'errors.gameRunning.title', false],
    // A mod's version list the repository did not deliver, whatever the cause's own words.
    ['Failed to fetch versions of base-api: HTTP 503 Service Unavailable', 'network', 'errors.modRepositoryUnreachable.title', true],
    ['Failed to fetch versions of base-api: HTTP 429 Too Many Requests', 'network', 'errors.modRepositoryUnreachable.title', true],
    ['Required dependency P-base could not be installed: Failed to fetch project: HTTP 503 Service Unavailable', 'network', 'errors.modRepositoryUnreachable.title', true],
    ['Failed to fetch mod version V-1: HTTP 502 Bad Gateway', 'network', 'errors.modRepositoryUnreachable.title', true],
    // The game's own version files are no mod repository.
    ['Failed to fetch version manifest: Failed to connect to 127.0.0.1 port 9: Connection refused. Check your internet connection.', 'network', 'errors.connectionFailed.title', true],
    // A preset's mod or dependency the repository did not deliver reads the same,
    // though the preset's text also asks to check the internet connection.
    [
      "Failed to fetch mod 'fabric-api' from Modrinth: Failed to fetch versions of fabric-api: HTTP 503 Service Unavailable. Please check your internet connection and try again.",
      'network',
      'errors.modRepositoryUnreachable.title',
      true,
    ],
    [
      "Failed to fetch mod 'lithium' from Modrinth: Failed to fetch versions of lithium: no answer within 40 s. Please check your internet connection and try again.",
      'network',
      'errors.modRepositoryUnreachable.title',
      true,
    ],
    [
      "Failed to fetch mod 'P-sodium-core' from Modrinth: Failed to fetch project: HTTP 503 Service Unavailable. Please check your internet connection and try again.",
      'network',
      'errors.modRepositoryUnreachable.title',
      true,
    ],
    // A captive portal's or a proxy's page where the repository's data belongs.
    [
      'Required dependency P-base could not be installed: Failed to fetch project: the answer was a web page, not repository data',
      'network',
      'errors.modRepositoryUnreachable.title',
      true,
    ],
    // No connection at all: the player's network, not the repository.
    [
      'Failed to fetch versions of base-api: Failed to connect to the mod repository: Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn\'t connect to server',
      'network',
      'errors.connectionFailed.title',
      true,
    ],
    [
      'Required dependency P-base could not be installed: Failed to fetch project: Failed to connect to the mod repository: Could not resolve host: api.modrinth.com',
      'network',
      'errors.connectionFailed.title',
      true,
    ],
    [
      "Failed to fetch mod 'fabric-api' from Modrinth: Failed to fetch versions of fabric-api: Failed to connect (attempt 4/4). Please check your internet connection and try again.",
      'network',
      'errors.connectionFailed.title',
      true,
    ],
    ['No compatible version found for base-api', 'unknown', 'errors.unknown.title', true],
  ];
  test.each(cases)('%s', (text, category, title, canRetry) => {
    const result = classifyError(text);
    expect(result).toMatchObject({ category, title, canRetry });
    expect(result.message).toBe(title.replace('.title', '.message'));
    expect(result.suggestion).toBe(title.replace('.title', '.suggestion'));
    expect(isRetryableError(new Error(text))).toBe(canRetry);
  });

  test('a file in the way is named by its path, which no folder-case text needs', () => {
    const file = classifyError('Failed to rename profile directory: Not a directory (os error 20); in the way: "/home/p/My Games/.orvalis/profiles/B"');
    expect(file.values).toEqual({ path: '/home/p/My Games/.orvalis/profiles/B' });
    expect(classifyError('Failed to rename profile directory: Directory not empty (os error 39)').values).toEqual({});
    expect(describeError('Failed to rename profile directory: Not a directory (os error 20); in the way: "/x/B"').values).toEqual({ path: '/x/B' });
  });

  test('os error 2 only when no further digit follows', () => {
    expect(classifyError('Broken pipe (os error 32)').category).toBe('unknown');
    expect(classifyError('No such file (os error 2) here').category).toBe('disk');
  });

  test('the first matching rule wins', () => {
    // Both a time-out and a connection failure: rule order decides.
    expect(classifyError('Connection timed out; failed to connect').category).toBe('timeout');
  });

  test('values that are not errors are matched as their text', () => {
    expect(classifyError({ reason: 'connection refused' }).category).toBe('network');
    expect(classifyError(416).category).toBe('unknown');
    expect(classifyError(undefined).category).toBe('unknown');
  });
});

// The launcher's own texts for files this computer cannot write and for a
// version the vendor's list lacks: the cause, wherever it stands in the text,
// picks the panel, and the panel names the folder, file or version.
describe('the cause decides the panel', () => {
  const folder = '/root/.local/share/orvalis/assets/objects/ab';
  const cases: [string, string, string, Record<string, string>][] = [
    [
      `Download incomplete: 0 libraries and 3 assets failed to download. They could not be saved on this computer: Write error: No space left on device (os error 28) in folder "${folder}"\n  Asset 'minecraft/sounds/click.ogg': Write error: No space left on device (os error 28) in folder "${folder}"`,
      'errors.diskFull',
      'disk',
      { folder },
    ],
    [
      'Failed to download asset index: Failed to write chunk: Disk quota exceeded (os error 122) in folder "/g/assets/indexes"',
      'errors.diskFull',
      'disk',
      { folder: '/g/assets/indexes' },
    ],
    [
      'Failed to download client JAR after multiple retries: Failed to write chunk: No space left on device (os error 28) in folder "/g/versions/1.20.1" (downloaded 0 bytes)',
      'errors.diskFull',
      'disk',
      { folder: '/g/versions/1.20.1' },
    ],
    ['Failed to create version directory: Read-only file system (os error 30) in folder "/g"', 'errors.readOnlyDisk', 'disk', { folder: '/g' }],
    [
      'Failed to write install marker: Permission denied (os error 13) in folder "/g/versions/1.20.1"',
      'errors.permissionDenied',
      'disk',
      { folder: '/g/versions/1.20.1' },
    ],
    [
      'Download incomplete: 1 libraries and 0 assets failed to download. They could not be saved on this computer: Failed to create directory: Operation not permitted (os error 1) in folder "/g/libraries"',
      'errors.permissionDenied',
      'disk',
      { folder: '/g/libraries' },
    ],
    [
      'Download incomplete: 0 libraries and 2 assets failed to download. They could not be saved on this computer: Failed to create directory: Not a directory (os error 20): a file stands where a folder must go: "/g/assets/objects"',
      'errors.fileInTheWay',
      'disk',
      { path: '/g/assets/objects' },
    ],
    [
      'Failed to create game directory: File exists (os error 17): a file stands where a folder must go: "/home/p/.local/share/orvalis"',
      'errors.fileInTheWay',
      'disk',
      { path: '/home/p/.local/share/orvalis' },
    ],
    // Quotes and backslashes in a path come escaped.
    ['Write error: No space left on device (os error 28) in folder "/g/my \\"games\\" \\\\ x"', 'errors.diskFull', 'disk', { folder: '/g/my "games" \\ x' }],
    ['Version 9.9.9 not found in manifest', 'errors.versionNotAvailable', 'profile', { version: '9.9.9' }],
  ];
  test.each(cases)('%s', (text, prefix, category, values) => {
    const result = classifyError(text);
    expect(result).toMatchObject({
      category,
      title: `${prefix}.title`,
      message: `${prefix}.messageNamed`,
      suggestion: `${prefix}.suggestion`,
      canRetry: false,
      values,
    });
  });

  test('a version the list lacks leads to the profile, never to a retry', () => {
    expect(describeError(new Error('Version 9.9.9 not found in manifest'))).toMatchObject({
      title: 'errors.versionNotAvailable.title',
      canRetry: false,
      actions: ['editProfile'],
    });
  });

  test('without a named folder the panel keeps its general message', () => {
    expect(classifyError('No space left on device (os error 28)')).toMatchObject({ message: 'errors.diskFull.message', values: {} });
  });

  test('files the network failed to deliver are still an incomplete download', () => {
    const text =
      "Download incomplete: 0 libraries and 1 assets failed to download. Check your internet connection and try again.\n  Asset 'minecraft/sounds/click.ogg': Failed after 11 attempts: HTTP 404 Not Found";
    expect(classifyError(text).title).toBe('errors.downloadIncomplete.title');
  });
});

describe('describeError', () => {
  test('a validation message is shown directly', () => {
    expect(describeError('Please enter the authorization code')).toEqual({
      title: 'Please enter the authorization code',
      message: '',
      suggestion: 'errors.validation.suggestion',
      recoverySteps: ['errors.recovery.step1', 'errors.recovery.step2', 'errors.recovery.step3'],
      canRetry: false,
      rawError: 'Please enter the authorization code',
      values: {},
      isDirectMessage: true,
      isRawMessage: false,
      actions: [],
    });
  });

  test('the account failures name their ways forward', () => {
    expect(classifyError(new ExplainedFailure('No account associated with this profile.', 'accountRemoved')).actions).toEqual([
      'useActiveAccount',
      'editProfile',
    ]);
    expect(classifyError('No account associated with this profile.').actions).toEqual(['openAccounts']);
    expect(classifyError('Game is already running').actions).toEqual([]);
  });

  test('"Login Expired" only for a sign-in that has ended; a renewal without an answer is a connection problem', () => {
    // The account service refused the renewal, or there was nothing to renew with.
    for (const text of ['Failed to refresh authentication. Please re-authenticate.', 'Account authentication has expired. Please re-authenticate.']) {
      expect(classifyError(text), text).toMatchObject({ title: 'errors.authExpired.title', canRetry: false, actions: ['openAccounts'] });
    }
    const unreachable = 'Could not renew the sign-in: Failed to send refresh token request: Could not resolve host: login.live.com';
    expect(describeError(new ExplainedFailure(unreachable, 'signInUnreachable'))).toMatchObject({
      title: 'errors.signInUnreachable.title',
      message: 'errors.signInUnreachable.message',
      suggestion: 'errors.signInUnreachable.suggestion',
      canRetry: true,
      rawError: unreachable,
      actions: [],
    });
  });

  test('a failure nothing matches shows its own text under the generic headline', () => {
    expect(describeError('Broken pipe (os error 32)')).toMatchObject({
      title: 'errors.unknown.title',
      message: 'Broken pipe (os error 32)',
      isRawMessage: true,
      canRetry: true,
    });
    // With no text at all the generic explanation stays.
    expect(describeError('')).toMatchObject({ message: 'errors.unknown.message', isRawMessage: false });
  });

  test('other categories give their keys and the raw text', () => {
    const error = new Error('No space left on device (os error 28)');
    expect(describeError(error)).toMatchObject({
      title: 'errors.diskFull.title',
      message: 'errors.diskFull.message',
      suggestion: 'errors.diskFull.suggestion',
      canRetry: false,
      rawError: 'No space left on device (os error 28)',
      isDirectMessage: false,
    });
  });

  test("a removed account is named by its cause, under the launch's own words", () => {
    const text = 'No account associated with this profile. Please set up an account first.';
    expect(describeError(new ExplainedFailure(text, 'accountRemoved'))).toMatchObject({
      title: 'errors.accountRemoved.title',
      message: 'errors.accountRemoved.message',
      suggestion: 'errors.accountRemoved.suggestion',
      canRetry: false,
      rawError: text,
      actions: ['useActiveAccount', 'editProfile'],
    });
    // The same words without the cause: there is no account at all.
    expect(describeError(text)).toMatchObject({ title: 'errors.noAccount.title', actions: ['openAccounts'] });
  });
});
