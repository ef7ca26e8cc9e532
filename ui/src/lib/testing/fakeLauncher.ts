// A stand-in for the launcher in page tests: commands answered by handlers
// given per test (a handler that throws fails the call with what it threw),
// events emitted by the test, and every page log line and usage event
// recorded.

import type { InvokeFn, ListenFn, Unlisten } from '../bridge';
import { formatLogMessage, type LogLevelName, type PageLog } from '../pageLog';

export type Handler = (args: Record<string, unknown>) => unknown;

export interface LoggedLine {
  level: LogLevelName;
  text: string;
}

export interface TrackedEvent {
  eventType: string;
  properties?: Record<string, unknown>;
}

export function fakeLauncher(handlers: Record<string, Handler> = {}) {
  const calls: Array<{ name: string; args: Record<string, unknown> }> = [];
  const lines: LoggedLine[] = [];
  const tracked: TrackedEvent[] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  let clock = 1_700_000_000_000;

  const invoke = (async (name: string, args: object = {}) => {
    const plain = JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
    calls.push({ name, args: plain });
    const handler = handlers[name];
    if (!handler) throw `Not implemented: ${name}`;
    return handler(plain);
  }) as InvokeFn;

  const listen = (async (event: string, handler: (payload: unknown) => void): Promise<Unlisten> => {
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    set.add(handler);
    return () => set!.delete(handler);
  }) as ListenFn;

  const write = (level: LogLevelName) => (message: string, ...values: unknown[]) =>
    lines.push({ level, text: formatLogMessage(message, values) });
  const log: PageLog = {
    trace: write('trace'),
    debug: write('debug'),
    info: write('info'),
    warn: write('warn'),
    error: write('error'),
  };

  return {
    handlers,
    calls,
    lines,
    tracked,
    invoke,
    listen,
    log,
    track: (eventType: string, properties?: Record<string, unknown>) => {
      tracked.push(properties === undefined ? { eventType } : { eventType, properties });
    },
    now: () => clock,
    advance(ms: number) {
      clock += ms;
    },
    setNow(ms: number) {
      clock = ms;
    },
    emit(event: string, payload: unknown) {
      for (const handler of listeners.get(event) ?? []) handler(payload);
    },
    listenerCount(event: string) {
      return listeners.get(event)?.size ?? 0;
    },
    callsTo(name: string) {
      return calls.filter((call) => call.name === name).map((call) => call.args);
    },
    names() {
      return calls.map((call) => call.name);
    },
    texts(level?: LogLevelName) {
      return lines.filter((line) => !level || line.level === level).map((line) => line.text);
    },
  };
}

export type FakeLauncher = ReturnType<typeof fakeLauncher>;
