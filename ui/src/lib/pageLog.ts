// The page logger: lines go to the launcher log through the log operation,
// beside the backend's own records.

type Invoke = (name: string, args?: object) => Promise<unknown>;

export const LOG_LEVELS = { trace: 1, debug: 2, info: 3, warn: 4, error: 5 } as const;
export type LogLevelName = keyof typeof LOG_LEVELS;

// Further values follow the message, each after one space: null as "null",
// undefined as "undefined", objects as JSON (their plain text when they
// cannot be serialised), anything else as its text.
export function formatLogMessage(message: string, values: unknown[]): string {
  let line = message;
  for (const value of values) {
    let text: string;
    if (value === null) text = 'null';
    else if (value === undefined) text = 'undefined';
    else if (typeof value === 'object') {
      try {
        text = JSON.stringify(value) ?? String(value);
      } catch {
        text = String(value);
      }
    } else text = String(value);
    line += ' ' + text;
  }
  return line;
}

export type PageLog = Record<LogLevelName, (message: string, ...values: unknown[]) => void>;

export function createPageLog(invoke: Invoke, location = 'page'): PageLog {
  const write = (level: LogLevelName) => (message: string, ...values: unknown[]) => {
    invoke('plugin:log|log', {
      level: LOG_LEVELS[level],
      message: formatLogMessage(message, values),
      location,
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
