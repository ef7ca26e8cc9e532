// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { useLaunchPhase } from './launchPhase';
import { BLOCK_COLOURS, makeParticles } from './launchParticles';

describe('useLaunchPhase', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function mount(onComplete = vi.fn()) {
    const hook = renderHook(({ visible, done }) => useLaunchPhase(visible, done), {
      initialProps: { visible: false, done: onComplete },
    });
    return { hook, onComplete };
  }

  test('runs charging, explosion, launching, then completes once at 4 s', () => {
    const { hook, onComplete } = mount();
    expect(hook.result.current).toBe('idle');
    hook.rerender({ visible: true, done: onComplete });
    const seen: [number, string][] = [];
    for (const at of [0, 799, 800, 1599, 1600, 3999, 4000]) {
      act(() => vi.advanceTimersByTime(at - (seen.length ? seen[seen.length - 1][0] : 0)));
      seen.push([at, hook.result.current]);
    }
    expect(seen).toEqual([
      [0, 'charging'],
      [799, 'charging'],
      [800, 'explosion'],
      [1599, 'explosion'],
      [1600, 'launching'],
      [3999, 'launching'],
      [4000, 'launching'],
    ]);
    expect(onComplete).toHaveBeenCalledTimes(1);
    act(() => vi.advanceTimersByTime(10_000));
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  test('hiding after 1 s cancels the rest; showing again starts over', () => {
    const { hook, onComplete } = mount();
    hook.rerender({ visible: true, done: onComplete });
    act(() => vi.advanceTimersByTime(1000));
    expect(hook.result.current).toBe('explosion');
    hook.rerender({ visible: false, done: onComplete });
    expect(hook.result.current).toBe('idle');
    act(() => vi.advanceTimersByTime(5000));
    expect(hook.result.current).toBe('idle');
    expect(onComplete).not.toHaveBeenCalled();

    hook.rerender({ visible: true, done: onComplete });
    expect(hook.result.current).toBe('charging');
    act(() => vi.advanceTimersByTime(4000));
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  test('a different onComplete while visible restarts the timeline', () => {
    const { hook, onComplete } = mount();
    hook.rerender({ visible: true, done: onComplete });
    act(() => vi.advanceTimersByTime(3000));
    const next = vi.fn();
    hook.rerender({ visible: true, done: next });
    expect(hook.result.current).toBe('charging');
    act(() => vi.advanceTimersByTime(3999));
    expect(next).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(next).toHaveBeenCalledTimes(1);
    expect(onComplete).not.toHaveBeenCalled();
  });
});

describe('makeParticles', () => {
  test('draws the counts and ranges of each kind', () => {
    let seed = 7;
    const random = () => ((seed = (seed * 16807) % 2147483647) - 1) / 2147483646;
    const { sparks, blocks, embers } = makeParticles(random);
    expect([sparks.length, blocks.length, embers.length]).toEqual([28, 32, 40]);
    for (const spark of sparks) {
      expect([6, 8, 10, 12]).toContain(spark.size);
      expect(Math.hypot(spark.x, spark.y)).toBeGreaterThanOrEqual(180 - 1e-9);
      expect(Math.hypot(spark.x, spark.y)).toBeLessThanOrEqual(300 + 1e-9);
      expect(spark.delay).toBeLessThanOrEqual(0.4);
    }
    for (const block of blocks) {
      expect([16, 24, 32]).toContain(block.size);
      expect(BLOCK_COLOURS).toContainEqual({ fill: block.fill, border: block.border });
      expect(Math.hypot(block.x, block.y)).toBeLessThanOrEqual(350 + 1e-9);
    }
    for (const ember of embers) {
      expect(Math.abs(ember.x)).toBeLessThanOrEqual(250);
      expect(ember.y).toBeGreaterThanOrEqual(50);
      expect(ember.delay).toBeGreaterThanOrEqual(0.3);
      expect(ember.delay).toBeLessThanOrEqual(1.8);
    }
    // Colours cycle through orange, yellow and red.
    expect(new Set(sparks.slice(0, 3).map((s) => s.colour)).size).toBe(3);
    expect(sparks[3].colour).toBe(sparks[0].colour);
  });
});
