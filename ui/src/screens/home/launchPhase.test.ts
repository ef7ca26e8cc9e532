// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { useLaunchPhase } from './launchPhase';
import { BLOCK_COLOURS, makeParticles } from './launchParticles';

describe('useLaunchPhase', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // The launcher answers at once unless a test says otherwise.
  function mount(onComplete = vi.fn(), started = true) {
    const hook = renderHook(
      ({ visible, done, gameStarted = started }: { visible: boolean; done: () => void; gameStarted?: boolean }) =>
        useLaunchPhase(visible, gameStarted, done),
      { initialProps: { visible: false, done: onComplete } as { visible: boolean; done: () => void; gameStarted?: boolean } },
    );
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

  // When the launcher answers that the game started, counted from the
  // showing: the phase at each moment, and when the overlay completes.
  test.each<{ answerAt: number | null; seen: [number, string][]; completeAt: number | null }>([
    {
      answerAt: 300,
      seen: [[800, 'explosion'], [1600, 'launching'], [3999, 'launching']],
      completeAt: 4000,
    },
    {
      answerAt: 2500,
      seen: [[1600, 'explosion'], [2499, 'explosion'], [2500, 'launching'], [4899, 'launching']],
      completeAt: 4900,
    },
    { answerAt: null, seen: [[1600, 'explosion'], [4000, 'explosion'], [60_000, 'explosion']], completeAt: null },
  ])('the success phase waits for the answer that the game started (answer at $answerAt ms)', ({ answerAt, seen, completeAt }) => {
    const { hook, onComplete } = mount(vi.fn(), false);
    hook.rerender({ visible: true, done: onComplete, gameStarted: false });
    let now = 0;
    let answered = false;
    const moveTo = (at: number) => {
      if (answerAt !== null && !answered && answerAt <= at) {
        act(() => vi.advanceTimersByTime(answerAt - now));
        now = answerAt;
        answered = true;
        hook.rerender({ visible: true, done: onComplete, gameStarted: true });
      }
      act(() => vi.advanceTimersByTime(at - now));
      now = at;
    };
    for (const [at, phase] of seen) {
      moveTo(at);
      expect([at, hook.result.current]).toEqual([at, phase]);
      expect(onComplete).not.toHaveBeenCalled();
    }
    if (completeAt === null) return;
    moveTo(completeAt);
    expect(onComplete).toHaveBeenCalledTimes(1);
    moveTo(completeAt + 10_000);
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
