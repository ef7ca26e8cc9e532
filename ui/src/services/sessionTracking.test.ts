import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeLauncher } from '../lib/testing/fakeLauncher';
import { createSessionTracking } from './sessionTracking';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function tracking(handlers: Parameters<typeof fakeLauncher>[0] = {}) {
  const launcher = fakeLauncher({ send_heartbeat: () => null, end_session: () => null, set_exception_session_id: () => null, ...handlers });
  return { launcher, session: createSessionTracking(launcher) };
}

describe('session tracking', () => {
  it('beats at once and every minute, with one session id also given to the error reports', async () => {
    const { launcher, session } = tracking();
    session.startSessionTracking();
    session.startSessionTracking();
    await vi.advanceTimersByTimeAsync(0);
    const id = session.getHeartbeatSessionId();
    expect(id).toMatch(/^\d+-[0-9a-z]{1,13}$/);
    expect(launcher.callsTo('set_exception_session_id')).toEqual([{ sessionId: id }]);
    // Two starts: two beats now, but a single timer.
    expect(launcher.callsTo('send_heartbeat')).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(59_999);
    expect(launcher.callsTo('send_heartbeat')).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(launcher.callsTo('send_heartbeat')).toEqual([{ sessionId: id }, { sessionId: id }, { sessionId: id }]);
    expect(launcher.texts()).toEqual([
      'Starting session tracking',
      `[Heartbeat] Sending for session: ${id}`,
      'Heartbeat interval started (60s)',
      'Starting session tracking',
      `[Heartbeat] Sending for session: ${id}`,
      '[Heartbeat] Sent successfully',
      '[Heartbeat] Sent successfully',
      `[Heartbeat] Sending for session: ${id}`,
      '[Heartbeat] Sent successfully',
    ]);

    await session.stopSessionTracking();
    expect(launcher.callsTo('end_session')).toEqual([{ sessionId: id }]);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(launcher.callsTo('send_heartbeat')).toHaveLength(3);
    expect(launcher.texts().slice(-4)).toEqual([
      'Stopping session tracking',
      'Heartbeat interval cleared',
      `Sending disconnect for session: ${id}`,
      'Disconnect sent successfully',
    ]);
  });

  it('only logs failures and does not repeat a failed beat before the next minute', async () => {
    const { launcher, session } = tracking({
      send_heartbeat: () => {
        throw 'Request failed: connection refused';
      },
      end_session: () => {
        throw 'Server returned 503: down';
      },
      set_exception_session_id: () => {
        throw 'Lock error';
      },
    });
    session.startSessionTracking();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(launcher.callsTo('send_heartbeat')).toHaveLength(1);
    expect(launcher.texts('error')).toEqual(['[Heartbeat] Failed: Request failed: connection refused']);
    expect(launcher.texts('debug')).toContain('[Exceptions] Failed to sync session id: Lock error');
    await session.stopSessionTracking();
    expect(launcher.texts('debug')).toContain('Disconnect failed: Server returned 503: down');
  });

  it('ends no session that never began', async () => {
    const { launcher, session } = tracking();
    await session.stopSessionTracking();
    expect(launcher.names()).toEqual([]);
  });
});
