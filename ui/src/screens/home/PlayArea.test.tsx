// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../i18n';
import { PlayArea, type PlayAreaProps } from './PlayArea';

afterEach(cleanup);

const quietEvents = { track: () => undefined, setLanguage: () => undefined };

function renderPlay(overrides: Partial<PlayAreaProps> = {}) {
  const onPress = vi.fn();
  const props: PlayAreaProps = {
    isGameRunning: false,
    isLaunching: false,
    isDownloading: false,
    downloadProgress: null,
    versionInstalled: true,
    stopGuard: false,
    elapsedSeconds: 0,
    lowMemory: false,
    lowDisk: false,
    onPress,
    onCancelDownload: vi.fn(),
    ...overrides,
  };
  render(
    <I18nProvider usageEvents={quietEvents}>
      <PlayArea {...props} />
    </I18nProvider>,
  );
  return { onPress, button: screen.getByTestId('play-button') };
}

describe('Play button', () => {
  it.each([
    ['Enter', {}, 1],
    ['Space', { key: ' ' }, 1],
    ['a held Enter repeating', { repeat: true }, 0],
    ['another key', { key: 'a' }, 0],
  ])('from the keyboard: %s', (_, extra, presses) => {
    const { onPress, button } = renderPlay();
    fireEvent.keyDown(button, { key: 'Enter', ...extra });
    expect(onPress).toHaveBeenCalledTimes(presses);
  });

  it('acts once on a pointer press (the click that follows does not act again)', () => {
    const { onPress, button } = renderPlay();
    fireEvent.pointerDown(button, { button: 0 });
    fireEvent.click(button, { detail: 1 });
    expect(onPress).toHaveBeenCalledTimes(1);
  });

  it('acts on a click without a pointer, as assistive technology sends it', () => {
    const { onPress, button } = renderPlay();
    fireEvent.click(button, { detail: 0 });
    expect(onPress).toHaveBeenCalledTimes(1);
  });

  it('does nothing while disabled (Stop during its guard)', () => {
    const { onPress, button } = renderPlay({ isGameRunning: true, stopGuard: true });
    fireEvent.keyDown(button, { key: 'Enter' });
    fireEvent.click(button, { detail: 0 });
    expect(onPress).not.toHaveBeenCalled();
  });
});

describe('Download panel', () => {
  const progress = { status: 'Downloading client JAR...', current: 14, total: 100, file_name: '10.0MB / 25.0MB', percentage: 14 };

  it.each([
    ['a first attempt', {}, null],
    ['a retried download', { attempt: 2 }, 'Retrying, attempt 2'],
    ['a later retry', { attempt: 9 }, 'Retrying, attempt 9'],
  ])('%s', (_, extra, line) => {
    renderPlay({ isDownloading: true, downloadProgress: { ...progress, ...extra } });
    expect(screen.queryByTestId('download-retry')?.textContent ?? null).toBe(line);
  });

  it('offers Cancel while downloading, and Cancel asks to stop the install', () => {
    const onCancelDownload = vi.fn();
    renderPlay({ isDownloading: true, downloadProgress: progress, onCancelDownload });
    fireEvent.click(screen.getByTestId('download-cancel'));
    expect(onCancelDownload).toHaveBeenCalledTimes(1);
  });
});
