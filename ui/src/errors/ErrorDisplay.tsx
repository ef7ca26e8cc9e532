import { useState } from 'react';
import { motion } from 'motion/react';
import { AlertTriangle, ChevronDown, ChevronUp, MessageCircle, RotateCcw, Settings } from 'lucide-react';
import { useNavigate } from 'react-router';
import { useTranslation } from '../i18n';
import { openExternally } from '../components/ExternalLink';
import { DISCORD_INVITE_URL } from '../shell/navigation';
import { describeError, ERROR_ACTION_LABELS, type ErrorAction } from './classifyError';

export interface ErrorDisplayProps {
  error: unknown;
  onRetry?: () => void;
  onDismiss?: () => void;
  showRecoverySteps?: boolean;
  compact?: boolean;
  // The screen's handlers of the ways forward a failure may name.
  actions?: Partial<Record<ErrorAction, () => void>>;
}

export interface InlineErrorProps {
  error: unknown;
  onRetry?: () => void;
}

// The community server opens in the system browser, never inside the window.
function openCommunity() {
  openExternally(DISCORD_INVITE_URL).catch((error) => console.error('Failed to open Discord:', error));
}

// Translation keys are looked up; a direct message is shown as it is.
function useErrorTexts(error: unknown) {
  const { t } = useTranslation();
  const description = describeError(error);
  return {
    description,
    title: description.isDirectMessage ? description.title : t(description.title, description.values),
    message: description.isRawMessage ? description.message : description.message ? t(description.message, description.values) : '',
    suggestion: description.isDirectMessage ? '' : t(description.suggestion, description.values),
    t,
  };
}

export function ErrorDisplay({ error, onRetry, onDismiss, showRecoverySteps = true, compact = false, actions = {} }: ErrorDisplayProps) {
  const { description, title, message, suggestion, t } = useErrorTexts(error);
  const [unfolded, setUnfolded] = useState(false);
  const navigate = useNavigate();
  const retry = onRetry && description.canRetry ? onRetry : undefined;
  const waysForward = description.actions.flatMap((action) => {
    const handler = actions[action];
    return handler ? [{ action, handler }] : [];
  });

  if (compact) {
    return (
      <div data-testid="error-display" data-compact="true" className="flex items-center gap-2 rounded-lg border border-destructive/40 bg-destructive/10 px-3 py-2 text-sm">
        <AlertTriangle className="h-4 w-4 shrink-0 text-destructive" aria-hidden />
        <span className="flex-1 font-medium text-destructive" data-testid="error-title">
          {title}
        </span>
        {retry && (
          <button type="button" onClick={retry} className="rounded bg-destructive/20 px-2 py-0.5 text-xs text-white hover:bg-destructive/30">
            {t('errors.tryAgain')}
          </button>
        )}
      </div>
    );
  }

  return (
    <div data-testid="error-display" className="w-full rounded-xl border border-destructive/40 bg-destructive/10 p-4 text-sm">
      <div className="flex items-start gap-3">
        <AlertTriangle className="mt-0.5 h-5 w-5 shrink-0 text-destructive" aria-hidden />
        <div className="min-w-0">
          <div className="font-semibold text-destructive" data-testid="error-title">
            {title}
          </div>
          {message && (
            <div className="mt-1 text-white/70" data-testid="error-message">
              {message}
            </div>
          )}
        </div>
      </div>
      {!description.isDirectMessage && (
        <div className="mt-3 rounded-lg bg-black/20 px-3 py-2 text-white/80" data-testid="error-suggestion">
          {suggestion}
        </div>
      )}
      <div className="mt-3 flex flex-wrap gap-2">
        {waysForward.map(({ action, handler }) => (
          <button
            key={action}
            type="button"
            data-testid={`error-action-${action}`}
            onClick={handler}
            className="inline-flex items-center gap-1.5 rounded-lg bg-destructive/80 px-3 py-1.5 font-medium text-white hover:bg-destructive"
          >
            {t(ERROR_ACTION_LABELS[action])}
          </button>
        ))}
        {retry && (
          <button type="button" onClick={retry} className="inline-flex items-center gap-1.5 rounded-lg bg-destructive/80 px-3 py-1.5 font-medium text-white hover:bg-destructive">
            <RotateCcw className="h-4 w-4" aria-hidden />
            {t('errors.tryAgain')}
          </button>
        )}
        <button
          type="button"
          onClick={() => {
            navigate('/settings');
            onDismiss?.();
          }}
          className="inline-flex items-center gap-1.5 rounded-lg bg-white/10 px-3 py-1.5 text-white/90 hover:bg-white/15"
        >
          <Settings className="h-4 w-4" aria-hidden />
          {t('errors.openSettings')}
        </button>
        <button type="button" onClick={openCommunity} className="inline-flex items-center gap-1.5 rounded-lg bg-white/10 px-3 py-1.5 text-white/90 hover:bg-white/15">
          <MessageCircle className="h-4 w-4" aria-hidden />
          {t('errors.joinDiscord')}
        </button>
      </div>
      {showRecoverySteps && description.recoverySteps.length > 0 && (
        <div className="mt-3">
          <button
            type="button"
            aria-expanded={unfolded}
            onClick={() => setUnfolded((value) => !value)}
            className="flex w-full items-center justify-between rounded-lg bg-black/20 px-3 py-2 text-left text-white/70 hover:bg-black/30"
          >
            <span>{t('errors.recoveryTitle')}</span>
            {unfolded ? <ChevronUp className="h-4 w-4" aria-hidden /> : <ChevronDown className="h-4 w-4" aria-hidden />}
          </button>
          {unfolded && (
            <motion.div initial={{ opacity: 0, height: 0 }} animate={{ opacity: 1, height: 'auto' }} className="mt-2 space-y-2 px-1">
              <ol className="space-y-1 text-white/80" data-testid="error-recovery-steps">
                {description.recoverySteps.map((step, index) => (
                  <li key={step} className="flex gap-2">
                    <span className="font-semibold text-destructive">{index + 1}.</span>
                    <span>{t(step)}</span>
                  </li>
                ))}
              </ol>
              <pre className="select-text whitespace-pre-wrap break-all rounded-lg bg-black/40 p-2 font-mono text-xs text-white/60" data-testid="error-raw">
                {description.rawError}
              </pre>
            </motion.div>
          )}
        </div>
      )}
    </div>
  );
}

export function InlineError({ error, onRetry }: InlineErrorProps) {
  const { description, title, suggestion, t } = useErrorTexts(error);
  const retry = onRetry && description.canRetry ? onRetry : undefined;
  return (
    <div data-testid="inline-error" className="flex items-start gap-2 rounded-lg border border-destructive/30 bg-destructive/10 px-3 py-2 text-xs">
      <AlertTriangle className="mt-0.5 h-4 w-4 shrink-0 text-destructive" aria-hidden />
      <div className="min-w-0 flex-1">
        <div className="font-medium text-destructive" data-testid="error-title">
          {title}
        </div>
        {!description.isDirectMessage && <div className="mt-0.5 text-white/70">{suggestion}</div>}
      </div>
      {retry && (
        <button type="button" onClick={retry} className="shrink-0 text-destructive underline-offset-2 hover:underline">
          {t('errors.tryAgain')}
        </button>
      )}
    </div>
  );
}

export default ErrorDisplay;
