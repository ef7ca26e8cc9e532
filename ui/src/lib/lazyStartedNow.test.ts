import { describe, expect, it, vi } from 'vitest';
import { lazyStartedNow } from './lazyStartedNow';

// The test runner's process, without the node typings the page does not use.
type RejectionListener = (reason: unknown) => void;
const runner = globalThis as unknown as {
  process: { on(event: string, listener: RejectionListener): void; off(event: string, listener: RejectionListener): void };
};
const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('lazyStartedNow', () => {
  it('starts loading the screen at once, before anything draws it', () => {
    const load = vi.fn(() => new Promise<{ default: () => null }>(() => undefined));
    lazyStartedNow(load);
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('leaves a failed load to the place that draws the screen instead of an unhandled rejection', async () => {
    const unhandled = vi.fn();
    runner.process.on('unhandledRejection', unhandled);
    try {
      lazyStartedNow<object>(() => Promise.reject(new Error('chunk missing')));
      // Rejections nobody handles are reported once the microtasks have run.
      await nextTask();
      await nextTask();
      expect(unhandled).not.toHaveBeenCalled();
    } finally {
      runner.process.off('unhandledRejection', unhandled);
    }
  });
});
