import { describe, expect, it } from 'vitest';
import { createLauncherUpdater, UPDATER_PROGRESS_EVENT, type DownloadEvent } from './updater';

function launcher(checkAnswer: unknown, install: (emit: (event: DownloadEvent) => void) => Promise<unknown> = async () => null) {
  const calls: Array<[string, unknown]> = [];
  const handlers = new Map<string, (payload: unknown) => void>();
  let unlistened = 0;
  const invoke = async <T,>(name: string, args?: object): Promise<T> => {
    calls.push([name, args]);
    if (name === 'plugin:updater|check') return checkAnswer as T;
    if (name === 'plugin:updater|download_and_install') return (await install((e) => handlers.get(UPDATER_PROGRESS_EVENT)?.(e))) as T;
    if (name === 'plugin:process|restart') return null as T;
    throw `unexpected ${name}`;
  };
  const listen = async <T,>(event: string, handler: (payload: T) => void) => {
    handlers.set(event, handler as (payload: unknown) => void);
    return () => {
      unlistened += 1;
      handlers.delete(event);
    };
  };
  return { updater: createLauncherUpdater(invoke, listen), calls, unlistened: () => unlistened };
}

describe('launcher updater', () => {
  it('answers null when the launcher finds no update', async () => {
    expect(await launcher(null).updater.check()).toBeNull();
  });

  it('answers the update the launcher found and installs it by its handle, forwarding progress', async () => {
    const l = launcher({ rid: 7, version: '2.2.0', currentVersion: '2.1.1', date: null, body: null, rawJson: {} }, async (emit) => {
      emit({ event: 'Started', data: { contentLength: 10 } });
      emit({ event: 'Progress', data: { chunkLength: 10 } });
      emit({ event: 'Finished' });
      return null;
    });
    const update = await l.updater.check();
    expect(update).toMatchObject({ rid: 7, version: '2.2.0', currentVersion: '2.1.1' });
    const seen: string[] = [];
    await l.updater.downloadAndInstall(update!, (event) => seen.push(event.event));
    expect(seen).toEqual(['Started', 'Progress', 'Finished']);
    expect(l.calls).toContainEqual(['plugin:updater|download_and_install', { rid: 7, onEvent: UPDATER_PROGRESS_EVENT }]);
    expect(l.unlistened()).toBe(1);
  });

  it('stops listening when the install fails', async () => {
    const l = launcher({ rid: 1, version: '3.0.0' }, () => Promise.reject('signature does not verify'));
    const update = await l.updater.check();
    await expect(l.updater.downloadAndInstall(update!, () => undefined)).rejects.toBe('signature does not verify');
    expect(l.unlistened()).toBe(1);
  });

  it('restarts through the process operation', async () => {
    const l = launcher(null);
    await l.updater.restart();
    expect(l.calls.map(([name]) => name)).toEqual(['plugin:process|restart']);
  });
});
