// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { useLogStore } from '../stores/logStore';
import { useConsoleSpace } from './consoleSpace';
import { START_HEIGHT_SHARE } from './logViewerModel';

describe('the room kept free beneath the screens for the game log panel', () => {
  afterEach(() => act(() => useLogStore.setState({ isVisible: false, heightShare: START_HEIGHT_SHARE })));

  it('follows the panel: none while hidden, its height while shown, dragged or not', () => {
    const { result } = renderHook(() => useConsoleSpace());
    const seen: unknown[] = [result.current];
    act(() => useLogStore.getState().show());
    seen.push(result.current);
    act(() => useLogStore.getState().setHeightShare(65));
    seen.push(result.current);
    act(() => useLogStore.getState().hide());
    seen.push(result.current);
    expect(seen).toEqual([{}, { paddingBottom: `${START_HEIGHT_SHARE}vh` }, { paddingBottom: '65vh' }, {}]);
  });
});
