// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { Suspense } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { lazyStartedNow } from './lazyStartedNow';

afterEach(cleanup);

// The test runner's process, without the node typings the page does not use.
type RejectionListener = (reason: unknown) => void;
const runner = globalThis as unknown as {
  process: { on(event: string, listener: RejectionListener): void; off(event: string, listener: RejectionListener): void };
};
const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

function Screen({ name }: { name: string }) {
  return <p>{name} screen</p>;
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => (resolve = done));
  return { promise, resolve };
}

describe('lazyStartedNow', () => {
  it('starts loading the screen at once, before anything draws it', () => {
    const load = vi.fn(() => new Promise<{ default: typeof Screen }>(() => undefined));
    lazyStartedNow(load);
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('draws a screen that has arrived at its first drawing, without its loading boundary', async () => {
    const Loaded = lazyStartedNow(() => Promise.resolve({ default: Screen }));
    await nextTask();
    render(
      <Suspense fallback={<p>loading</p>}>
        <Loaded name="Home" />
      </Suspense>,
    );
    expect(screen.getByText('Home screen')).toBeTruthy();
    expect(screen.queryByText('loading')).toBeNull();
  });

  it('shows the loading boundary while the screen is on its way, then the screen', async () => {
    const arrival = deferred<{ default: typeof Screen }>();
    const Late = lazyStartedNow(() => arrival.promise);
    render(
      <Suspense fallback={<p>loading</p>}>
        <Late name="Home" />
      </Suspense>,
    );
    expect(screen.getByText('loading')).toBeTruthy();
    await act(async () => arrival.resolve({ default: Screen }));
    expect(await screen.findByText('Home screen')).toBeTruthy();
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
