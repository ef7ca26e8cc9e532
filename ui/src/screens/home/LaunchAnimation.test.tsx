// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { I18nProvider } from '../../i18n';
import { LaunchAnimation } from './LaunchAnimation';

// The overlay's movements are the animation library's business; here its
// elements render as plain ones, so only the phase timeline runs.
vi.mock('motion/react', async () => {
  const { createElement, Fragment } = await import('react');
  const ANIMATION_PROPS = new Set(['initial', 'animate', 'exit', 'transition', 'variants']);
  const plain = (tag: string) =>
    function Plain(props: Record<string, unknown>) {
      const rest = Object.fromEntries(Object.entries(props).filter(([key]) => !ANIMATION_PROPS.has(key)));
      return createElement(tag, rest);
    };
  return {
    motion: new Proxy({}, { get: (_, tag: string) => plain(tag) }),
    AnimatePresence: ({ children }: { children: unknown }) => createElement(Fragment, null, children as never),
  };
});

const quietEvents = { track: () => undefined, setLanguage: () => undefined };

function show(isVisible: boolean, onComplete?: () => void, gameStarted = true) {
  return (
    <I18nProvider usageEvents={quietEvents}>
      <LaunchAnimation isVisible={isVisible} gameStarted={gameStarted} onComplete={onComplete} />
    </I18nProvider>
  );
}

describe('LaunchAnimation', () => {
  beforeEach(() => {
    // Only the phase timers run in virtual time; the animation frames of the
    // particles stay real, so the test does not render every frame.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    window.localStorage.setItem('orvalis-language', 'en');
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    window.localStorage.clear();
  });

  test('captions follow the phases and the overlay takes no pointer input', () => {
    const onComplete = vi.fn();
    const view = render(show(true, onComplete));
    const overlay = screen.getByTestId('launch-animation');
    expect(overlay.className).toContain('pointer-events-none');
    const captions: string[] = [];
    const record = () => captions.push(screen.getAllByTestId('launch-caption').slice(-1)[0].textContent ?? '');
    record();
    act(() => vi.advanceTimersByTime(800));
    record();
    act(() => vi.advanceTimersByTime(800));
    record();
    expect(captions).toEqual(['INITIATING LAUNCH', 'LAUNCHING MINECRAFT', 'HAVE FUN!']);
    act(() => vi.advanceTimersByTime(2400));
    expect(onComplete).toHaveBeenCalledTimes(1);
    view.rerender(show(false, onComplete));
    expect(screen.queryByTestId('launch-animation')).toBeNull();
  });

  test('holds "LAUNCHING MINECRAFT" until the game has started, then says "HAVE FUN!"', () => {
    const onComplete = vi.fn();
    const view = render(show(true, onComplete, false));
    const caption = () => screen.getAllByTestId('launch-caption').slice(-1)[0].textContent;
    act(() => vi.advanceTimersByTime(5000));
    expect(caption()).toBe('LAUNCHING MINECRAFT');
    expect(screen.queryByText('HAVE FUN!')).toBeNull();
    expect(onComplete).not.toHaveBeenCalled();
    view.rerender(show(true, onComplete, true));
    expect(caption()).toBe('HAVE FUN!');
    act(() => vi.advanceTimersByTime(2399));
    expect(onComplete).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  test('draws nothing while hidden', () => {
    render(show(false));
    expect(screen.queryByTestId('launch-animation')).toBeNull();
  });
});
