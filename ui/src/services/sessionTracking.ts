// Session tracking: a heartbeat to the maker's service every minute while
// the launcher is open, the session's end when the window closes, and the
// session id handed to the launcher for its error reports.

import { invoke as launcherInvoke, type InvokeFn } from '../lib/bridge';
import { pageLog, type PageLog } from '../lib/pageLog';
import { createSessionId } from '../lib/sessionId';

export const HEARTBEAT_INTERVAL_MS = 60_000;

export interface SessionTrackingDeps {
  invoke: InvokeFn;
  log: PageLog;
  now: () => number;
}

function message(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function createSessionTracking(deps: SessionTrackingDeps) {
  const { invoke, log } = deps;
  let sessionId: string | null = null;
  let timer: ReturnType<typeof setInterval> | null = null;

  function getHeartbeatSessionId(): string {
    if (sessionId === null) {
      sessionId = createSessionId(deps.now());
      invoke('set_exception_session_id', { sessionId }).catch((error) =>
        log.debug(`[Exceptions] Failed to sync session id: ${message(error)}`),
      );
    }
    return sessionId;
  }

  async function sendHeartbeat(): Promise<void> {
    const id = getHeartbeatSessionId();
    log.info(`[Heartbeat] Sending for session: ${id}`);
    try {
      await invoke('send_heartbeat', { sessionId: id });
      log.info('[Heartbeat] Sent successfully');
    } catch (error) {
      log.error(`[Heartbeat] Failed: ${message(error)}`);
    }
  }

  function startSessionTracking(): void {
    log.info('Starting session tracking');
    void sendHeartbeat();
    if (timer !== null) return;
    timer = setInterval(() => void sendHeartbeat(), HEARTBEAT_INTERVAL_MS);
    log.debug('Heartbeat interval started (60s)');
  }

  async function stopSessionTracking(): Promise<void> {
    log.info('Stopping session tracking');
    if (timer !== null) {
      clearInterval(timer);
      timer = null;
      log.debug('Heartbeat interval cleared');
    }
    if (sessionId === null) return;
    log.debug(`Sending disconnect for session: ${sessionId}`);
    try {
      await invoke('end_session', { sessionId });
      log.debug('Disconnect sent successfully');
    } catch (error) {
      log.debug(`Disconnect failed: ${message(error)}`);
    }
  }

  return { startSessionTracking, stopSessionTracking, sendHeartbeat, getHeartbeatSessionId };
}

export const { startSessionTracking, stopSessionTracking, sendHeartbeat, getHeartbeatSessionId } =
  createSessionTracking({ invoke: launcherInvoke, log: pageLog, now: () => Date.now() });
