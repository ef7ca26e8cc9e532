// @vitest-environment jsdom
import { cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { useLogStore } from '../stores/logStore';
import { useLogViewerShortcut } from './logViewerShortcut';

function press(init: KeyboardEventInit) {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  window.dispatchEvent(event);
  return event;
}

describe('log viewer shortcut', () => {
  afterEach(() => {
    cleanup();
    useLogStore.getState().hide();
  });

  it('Ctrl+L opens, then closes the viewer and keeps the key from the page', () => {
    renderHook(() => useLogViewerShortcut(useLogStore.getState().toggleVisibility));
    const first = press({ key: 'l', ctrlKey: true });
    expect(useLogStore.getState().isVisible).toBe(true);
    expect(first.defaultPrevented).toBe(true);
    press({ key: 'l', ctrlKey: true });
    expect(useLogStore.getState().isVisible).toBe(false);
  });

  it.each([
    ['Shift+Ctrl+L', { key: 'L', ctrlKey: true, shiftKey: true }],
    ['L without Ctrl', { key: 'l' }],
    ['Ctrl+K', { key: 'k', ctrlKey: true }],
  ])('%s does nothing', (_name, init) => {
    renderHook(() => useLogViewerShortcut(useLogStore.getState().toggleVisibility));
    const event = press(init);
    expect(useLogStore.getState().isVisible).toBe(false);
    expect(event.defaultPrevented).toBe(false);
  });

  it('stops listening when the shell goes away', () => {
    const { unmount } = renderHook(() => useLogViewerShortcut(useLogStore.getState().toggleVisibility));
    unmount();
    press({ key: 'l', ctrlKey: true });
    expect(useLogStore.getState().isVisible).toBe(false);
  });
});
