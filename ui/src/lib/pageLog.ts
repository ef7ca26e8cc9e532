// The page logger: lines go to the launcher log through the log operation,
// beside the backend's own records, tagged with where they were written.

import { invoke as launcherInvoke } from './bridge';

type Invoke = (name: string, args?: object) => Promise<unknown>;

export const LOG_LEVELS = { trace: 1, debug: 2, info: 3, warn: 4, error: 5 } as const;
export type LogLevelName = keyof typeof LOG_LEVELS;

function valueText(value: unknown): string {
  if (value === null) return 'null';
  if (value === undefined) return 'undefined';
  // An error serialises to "{}"; its own text says what went wrong.
  if (value instanceof Error) return String(value);
  if (typeof value === 'object') {
    try {
      return JSON.stringify(value) ?? String(value);
    } catch {
      return String(value);
    }
  }
  return String(value);
}

// Further values follow the message, each after one space: null as "null",
// undefined as "undefined", objects as JSON (their plain text when they
// cannot be serialised), anything else as its text.
export function formatLogMessage(message: string, values: unknown[]): string {
  let line = message;
  for (const value of values) line += ' ' + valueText(value);
  return line;
}

export type LogWriter = (message: string, ...values: unknown[]) => void;
export type PageLog = Record<LogLevelName, LogWriter>;

// "file.ts:12" of the code that called the logger, read from the stack;
// undefined when the stack says nothing useful.
export function callerLocation(stack: string | undefined, depth: number): string | undefined {
  if (!stack) return undefined;
  const frames = stack.split('\n').filter((line) => /:\d+:\d+\)?\s*$/.test(line));
  const frame = frames[depth];
  if (!frame) return undefined;
  const match = /([^/\\\s(]+?)(?:\?[^:\s)]*)?:(\d+):\d+\)?\s*$/.exec(frame);
  return match ? `${match[1]}:${match[2]}` : undefined;
}

// `location` names the caller for every line; without one, each line is
// tagged with the file and line that wrote it.
export function createPageLog(invoke: Invoke, location?: string): PageLog {
  const write = (level: LogLevelName) => (message: string, ...values: unknown[]) => {
    // Frame 0 is this writer, frame 1 its caller.
    const where = location ?? callerLocation(new Error().stack, 1) ?? 'page';
    invoke('plugin:log|log', {
      level: LOG_LEVELS[level],
      message: formatLogMessage(message, values),
      location: where,
    }).catch((error) => console.error('Failed to write to the launcher log:', error));
  };
  return {
    trace: write('trace'),
    debug: write('debug'),
    info: write('info'),
    warn: write('warn'),
    error: write('error'),
  };
}

// The page's logger, writing into the launcher log.
export const pageLog: PageLog = createPageLog((name, args) => launcherInvoke(name, args));
