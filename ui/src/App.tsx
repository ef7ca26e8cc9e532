import { useEffect, useState } from 'react';
import { invoke, listen } from './lib/bridge';
import { createPageLog } from './lib/pageLog';

// Payload of "log://log": one formatted launcher log line and its level
// (5 error, 4 warn, 3 info, 2 debug, 1 trace).
interface LogRecord {
  message: string;
  level: number;
}

const MAX_LINES = 200;
const LEVEL_CLASS: Record<number, string> = { 5: 'error', 4: 'warn', 3: 'info', 2: 'debug', 1: 'trace' };

const pageLog = createPageLog(invoke, 'App');

export function App() {
  const [version, setVersion] = useState<string | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [lines, setLines] = useState<LogRecord[]>([]);

  useEffect(() => {
    invoke<string>('plugin:app|version')
      .then(setVersion)
      .catch((error) => setProblem(String(error)));
  }, []);

  useEffect(() => {
    let stop: (() => void) | null = null;
    let cancelled = false;
    listen<LogRecord>('log://log', (record) => {
      setLines((previous) => [...previous.slice(-(MAX_LINES - 1)), record]);
    })
      .then((unlisten) => {
        if (cancelled) {
          unlisten();
          return;
        }
        stop = unlisten;
        pageLog.info('Page ready');
      })
      .catch((error) => setProblem(String(error)));
    return () => {
      cancelled = true;
      stop?.();
    };
  }, []);

  return (
    <div className="shell">
      <header className="top">
        <img className="logo" src="/favicon.png" alt="" />
        <h1 data-testid="product-name">Orvalis</h1>
        <span className="version" data-testid="app-version">
          {version ? `v${version}` : '…'}
        </span>
      </header>
      <main className="content">
        <p className="lead">The launcher is starting up. Its log follows below.</p>
        {problem && (
          <p className="problem" role="alert">
            {problem}
          </p>
        )}
        <section className="log" aria-label="Launcher log" data-testid="log-panel">
          {lines.length === 0 ? (
            <p className="empty">No log lines yet.</p>
          ) : (
            lines.map((line, index) => (
              <div key={index} className={`line ${LEVEL_CLASS[line.level] ?? 'info'}`} data-testid="log-line">
                {line.message}
              </div>
            ))
          )}
        </section>
      </main>
    </div>
  );
}
