import { describe, expect, it, vi } from 'vitest';
import { lazyStartedNow } from './lazyStartedNow';

describe('lazyStartedNow', () => {
  it('starts loading the screen at once, before anything draws it', () => {
    const load = vi.fn(() => new Promise<{ default: () => null }>(() => undefined));
    lazyStartedNow(load);
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('leaves a failed load to the place that draws the screen instead of an unhandled rejection', async () => {
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    try {
      lazyStartedNow(() => Promise.reject(new Error('chunk missing')));
      // Rejections nobody handles are reported after the microtasks have run.
      await new Promise((resolve) => setImmediate(resolve));
      await new Promise((resolve) => setImmediate(resolve));
      expect(unhandled).not.toHaveBeenCalled();
    } finally {
      process.off('unhandledRejection', unhandled);
    }
  });
});
