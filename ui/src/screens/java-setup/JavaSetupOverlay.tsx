// The full-window Java setup gate shown at every start after the update gate.
import { AlertTriangle, Check, CircleSlash, Loader2 } from 'lucide-react';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { Button } from '../../components/Button';
import { useTranslation } from '../../i18n';
import { invoke, listen } from '../../lib/bridge';
import { pageLog } from '../../lib/pageLog';
import { runtimeFailureAdvice } from '../../lib/runtimeSetupFailure';
import {
  createJavaGate,
  JAVA_SETUP_PROGRESS_EVENT,
  pickWaitingMessage,
  WAITING_MESSAGE_INTERVAL_MS,
  type JavaGate,
  type JavaSetupProgress,
} from './javaSetupGate';

export interface JavaSetupOverlayProps {
  onComplete(path: string | null): void;
}

const PARTICLES = Array.from({ length: 14 }, (_, i) => ({ left: `${(i * 53) % 100}%`, delay: (i * 0.37) % 4, size: 3 + (i % 3) }));

function Logo({ complete }: { complete: boolean }) {
  return (
    <div className="relative">
      {!complete &&
        [0, 1, 2].map((i) => (
          <span
            key={i}
            className="gate-orbit absolute top-1/2 left-1/2 size-2 rounded-full bg-ov-orange"
            style={{ animationDelay: `${i}s` }}
          />
        ))}
      <div
        className={
          complete
            ? 'flex size-20 items-center justify-center rounded-2xl bg-green-500 shadow-[0_0_40px_rgba(34,197,94,0.45)]'
            : 'flex size-20 items-center justify-center rounded-2xl p-3 shadow-[0_0_40px_rgba(249,115,22,0.45)]'
        }
        style={complete ? undefined : { background: 'linear-gradient(135deg, #f97316, #ea580c)' }}
      >
        {complete ? <Check className="size-10 text-white" /> : <img src="/favicon.png" alt="Orvalis" className="size-full object-contain" />}
      </div>
    </div>
  );
}

export function JavaSetupOverlay({ onComplete }: JavaSetupOverlayProps) {
  const { t } = useTranslation();
  const completeRef = useRef(onComplete);
  completeRef.current = onComplete;

  // One gate per showing; its start steps run once even if rendered twice.
  const gate: JavaGate = useMemo(
    () => createJavaGate({ invoke, log: pageLog, onComplete: (path) => completeRef.current(path) }),
    [],
  );
  const { state, progress, error } = useStore(gate.store);
  const [waiting, setWaiting] = useState(() => pickWaitingMessage());
  const [pointer, setPointer] = useState<{ x: number; y: number } | null>(null);

  // Started as the gate mounts, before its first frame is painted, so the
  // launcher's answers overlap that frame.
  useLayoutEffect(() => {
    let stop: (() => void) | null = null;
    let gone = false;
    listen<JavaSetupProgress>(JAVA_SETUP_PROGRESS_EVENT, (payload) => gate.onProgress(payload))
      .then((unlisten) => {
        if (gone) unlisten();
        else stop = unlisten;
      })
      .catch((failure) => pageLog.error('Failed to listen to Java setup progress:', failure));
    void gate.start();
    return () => {
      gone = true;
      stop?.();
    };
  }, [gate]);

  useEffect(() => {
    if (state !== 'downloading') return;
    const timer = setInterval(() => setWaiting(pickWaitingMessage()), WAITING_MESSAGE_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [state]);

  const shell = 'fixed inset-0 z-[90] flex items-center justify-center overflow-hidden bg-black';

  if (state === 'checking') {
    return (
      <div data-testid="java-setup" data-state={state} className={shell}>
        <div className="flex flex-col items-center gap-4">
          <Logo complete={false} />
          <div className="text-2xl font-bold text-foreground">Orvalis</div>
          <div className="text-sm text-muted-foreground">{t('setup.initializing')}</div>
        </div>
      </div>
    );
  }

  if (state === 'download-failed' || state === 'download-cancelled') {
    const cancelled = state === 'download-cancelled';
    const advice = error ? runtimeFailureAdvice(error) : null;
    return (
      <div data-testid="java-setup" data-state={state} className={shell}>
        <div className="flex w-full max-w-lg flex-col items-center gap-4 px-6 text-center">
          {cancelled ? <CircleSlash className="size-12 text-muted-foreground" /> : <AlertTriangle className="size-12 text-destructive" />}
          <h1 className="text-2xl font-bold text-foreground">{cancelled ? t('setup.downloadCancelled') : t('setup.downloadFailed')}</h1>
          {cancelled ? (
            <p data-testid="java-setup-cancelled" className="text-sm text-muted-foreground">
              {t('setup.downloadCancelledDesc')}
            </p>
          ) : (
            <>
              <pre data-testid="java-setup-error" className="max-h-40 w-full overflow-auto rounded-lg border border-border bg-ov-dark-700 p-3 text-left font-mono text-xs whitespace-pre-wrap text-red-300 select-text">
                {error}
              </pre>
              {advice && (
                <p data-testid="java-setup-advice" className="rounded-lg border border-ov-yellow/30 bg-ov-yellow/10 p-3 text-xs text-amber-200">
                  {t(advice)}
                </p>
              )}
            </>
          )}
          <Button className="btn-primary-action w-40" onClick={() => void gate.retry()}>
            {t('setup.retry')}
          </Button>
          <div className="mt-2 w-full border-t border-border/50 pt-4">
            <p className="mb-2 text-xs text-muted-foreground">{t('setup.skipSupportWarning')}</p>
            <Button variant="link" size="sm" onClick={() => void gate.skip()}>
              {t('setup.skipAnyway')}
            </Button>
          </div>
        </div>
      </div>
    );
  }

  if (state === 'no-java-warning') {
    return (
      <div data-testid="java-setup" data-state={state} className={shell}>
        <div className="flex w-full max-w-lg flex-col items-center gap-4 px-6 text-center">
          <AlertTriangle className="size-12 text-ov-yellow" />
          <h1 className="text-2xl font-bold text-foreground">{t('setup.noJavaTitle')}</h1>
          <p className="text-sm text-muted-foreground">{t('setup.noJavaDesc')}</p>
          <p className="rounded-lg border border-ov-yellow/30 bg-ov-yellow/10 p-3 text-sm text-amber-200">{t('setup.noJavaWarningDetail')}</p>
          <div className="flex gap-3">
            <Button className="btn-primary-action" onClick={() => void gate.downloadJava()}>
              {t('setup.downloadJava')}
            </Button>
            <Button variant="secondary" onClick={() => void gate.continueWithoutJava()}>
              {t('setup.continueWithoutJava')}
            </Button>
          </div>
        </div>
      </div>
    );
  }

  const complete = state === 'complete';
  const statusText = complete
    ? t('setup.ready')
    : progress?.stage === 'downloading'
      ? t('setup.downloadingComponents')
      : progress?.stage === 'extracting'
        ? t('setup.installingComponents')
        : t('setup.preparingLauncher');
  const retryAttempt =
    !complete && progress?.stage === 'downloading' && typeof progress.attempt === 'number' && progress.attempt > 1
      ? progress.attempt
      : null;
  // Only the download can be stopped; unpacking is short and local.
  const cancellable = state === 'downloading' && (!progress || progress.stage === 'downloading');

  return (
    <div
      data-testid="java-setup"
      data-state={state}
      className={shell}
      onMouseMove={(event) => setPointer({ x: event.clientX, y: event.clientY })}
    >
      {PARTICLES.map((particle, i) => (
        <span
          key={i}
          className="gate-particle pointer-events-none absolute bottom-0 rounded-full bg-ov-orange/70"
          style={{ left: particle.left, width: particle.size, height: particle.size, animationDelay: `${particle.delay}s` }}
        />
      ))}
      {/* The trail follows the pointer by its transform alone (an overdamped
          spring's ease), so its blurred disc is drawn once and only moved. */}
      {pointer && (
        <span
          data-testid="java-setup-trail"
          className="pointer-events-none absolute top-0 left-0 size-24 rounded-full bg-ov-orange/10 blur-2xl"
          style={{
            transform: `translate(${pointer.x - 48}px, ${pointer.y - 48}px)`,
            transition: 'transform 0.7s cubic-bezier(0.22, 1, 0.36, 1)',
            willChange: 'transform',
          }}
        />
      )}
      <div className="relative flex w-full max-w-md flex-col items-center gap-4 px-6 text-center">
        <Logo complete={complete} />
        <h1 className="mt-2 text-3xl font-bold text-foreground">{complete ? t('setup.allSet') : t('setup.gettingReady')}</h1>
        <p className="text-sm text-muted-foreground">{complete ? t('setup.launchReady') : t('setup.firstTimeSetup')}</p>
        <div className="flex items-center gap-2 text-sm text-foreground">
          <span data-testid="java-setup-status">{statusText}</span>
          {!complete && progress && <span data-testid="java-setup-percent" className="font-mono text-ov-orange">{Math.round(progress.percentage)}%</span>}
        </div>
        {complete ? (
          <div className="flex items-center gap-2 text-sm text-muted-foreground">
            <Loader2 className="size-4 animate-spin" />
            {t('setup.launchingIn')}
          </div>
        ) : (
          <div className="h-2 w-full overflow-hidden rounded-full bg-ov-dark-600">
            <div
              data-testid="java-setup-bar"
              className="h-full rounded-full transition-[width] duration-300"
              style={{ background: 'linear-gradient(90deg, #f97316, #fbbf24)', width: `${Math.min(100, Math.max(0, progress?.percentage ?? 0))}%` }}
            />
          </div>
        )}
        {retryAttempt !== null && (
          <p data-testid="java-setup-retry" className="text-sm text-warning">
            {t('common.retryingAttempt', { attempt: retryAttempt })}
          </p>
        )}
        {!complete && <p className="text-xs text-muted-foreground">⚡ {waiting} ⚡</p>}
        {cancellable && (
          <Button variant="secondary" size="sm" data-testid="java-setup-cancel" onClick={() => void gate.cancel()}>
            {t('common.cancel')}
          </Button>
        )}
        <p className="mt-4 text-xs text-muted-foreground/80">{complete ? t('setup.enjoyOrvalis') : t('setup.oneTimeSetup')}</p>
      </div>
    </div>
  );
}

export default JavaSetupOverlay;
