// The foot of the player card: the resource chips, the Play button and the
// download panel.

import { Download, Loader2, Play, Square } from 'lucide-react';
import { Button } from '../../components/Button';
import { useTranslation } from '../../i18n';
import type { DownloadProgress } from '../../lib/types';
import { cn } from '../../lib/utils';
import { formatElapsed } from './elapsed';
import { PLAY_FOCUS_RING, playButtonFace } from './playButton';

export const STARTING_HINT_SECONDS = 60;

export interface PlayAreaProps {
  isGameRunning: boolean;
  isLaunching: boolean;
  isDownloading: boolean;
  downloadProgress: DownloadProgress | null;
  versionInstalled: boolean;
  stopGuard: boolean;
  elapsedSeconds: number;
  lowMemory: boolean;
  lowDisk: boolean;
  onPress(): void;
  // Stops the running install (the panel's Cancel).
  onCancelDownload(): void;
}

export function PlayArea(props: PlayAreaProps) {
  const { t } = useTranslation();
  const face = playButtonFace({
    isGameRunning: props.isGameRunning,
    isLaunching: props.isLaunching,
    isDownloading: props.isDownloading,
    downloadPercentage: props.downloadProgress?.percentage,
    versionInstalled: props.versionInstalled,
    stopGuardActive: props.stopGuard,
  });

  let content;
  switch (face.kind) {
    case 'stop':
      content = (
        <>
          <Square className="size-6 fill-current" aria-hidden />
          <span data-testid="elapsed" className="font-mono tabular-nums">
            {formatElapsed(props.elapsedSeconds)}
          </span>
        </>
      );
      break;
    case 'launching':
      content = (
        <>
          <Loader2 className="size-6 animate-spin" aria-hidden />
          {t('home.launching')}
        </>
      );
      break;
    case 'downloading':
      content = (
        <>
          <Download className="size-6 animate-spin" aria-hidden />
          {face.percentage}%
        </>
      );
      break;
    case 'downloadAndPlay':
      content = (
        <>
          <Download className="size-6" aria-hidden />
          {t('home.downloadAndPlay')}
        </>
      );
      break;
    default:
      content = (
        <>
          <Play className="size-6 fill-current" aria-hidden />
          {t('home.play')}
        </>
      );
  }

  const progress = props.isDownloading ? props.downloadProgress : null;
  const failed = progress && progress.status === 'Error' && progress.error;
  const retryAttempt = progress && typeof progress.attempt === 'number' && progress.attempt > 1 ? progress.attempt : null;

  return (
    <div className="flex flex-col gap-2">
      {!props.isGameRunning && (props.lowMemory || props.lowDisk) && (
        <div className="flex flex-wrap gap-2" data-testid="resource-chips">
          {props.lowMemory && (
            <span className="rounded-full bg-warning/20 px-2 py-0.5 text-xs text-warning">Low RAM — game may run slowly</span>
          )}
          {props.lowDisk && <span className="rounded-full bg-warning/20 px-2 py-0.5 text-xs text-warning">Low disk space</span>}
        </div>
      )}
      <button
        type="button"
        data-testid="play-button"
        data-face={face.kind}
        disabled={!face.enabled}
        onPointerDown={(event) => {
          if (event.button > 0 || !face.enabled) return;
          props.onPress();
        }}
        // The pointer acts on press; the keyboard acts on Enter and Space
        // (once per press, not per repeat), and a click without a pointer
        // (assistive technology) acts too.
        onKeyDown={(event) => {
          if (event.key !== 'Enter' && event.key !== ' ') return;
          event.preventDefault();
          if (event.repeat || !face.enabled) return;
          props.onPress();
        }}
        onClick={(event) => {
          if (event.detail !== 0 || !face.enabled) return;
          props.onPress();
        }}
        className={cn(
          'flex h-16 w-full items-center justify-center gap-3 rounded-xl text-xl font-extrabold tracking-wide transition-all disabled:cursor-not-allowed disabled:opacity-70',
          PLAY_FOCUS_RING,
          face.kind === 'stop' ? 'bg-destructive text-white hover:brightness-110' : 'bg-ov-orange text-black hover:brightness-110',
          props.isLaunching && 'animate-pulse',
        )}
      >
        {content}
      </button>
      {props.isGameRunning && props.elapsedSeconds < STARTING_HINT_SECONDS && (
        <p className="text-center text-xs text-muted-foreground">
          Minecraft is starting — this can take a while, please wait…
        </p>
      )}
      {progress && (
        <div data-testid="download-panel" className="rounded-lg bg-black/40 p-2 text-xs">
          {failed ? (
            <>
              <p className="font-semibold text-destructive">{t('home.downloadFailed')}</p>
              <p className="line-clamp-2 text-muted-foreground">{progress.error}</p>
            </>
          ) : (
            <>
              <div className="flex justify-between gap-2">
                <span className="truncate">{progress.status || t('home.downloading')}</span>
                <span>{Math.round(Number(progress.percentage) || 0)}%</span>
              </div>
              {progress.file_name && <p className="truncate text-muted-foreground">{progress.file_name}</p>}
              {retryAttempt !== null && (
                <p data-testid="download-retry" className="text-warning">
                  {t('common.retryingAttempt', { attempt: retryAttempt })}
                </p>
              )}
              <div className="mt-1 flex items-center gap-2">
                <div className="h-1.5 flex-1 overflow-hidden rounded-full bg-white/10">
                  <div
                    className="h-full bg-ov-orange"
                    style={{ width: `${Math.min(100, Math.max(0, Number(progress.percentage) || 0))}%` }}
                  />
                </div>
                <Button
                  type="button"
                  variant="ghost"
                  size="sm"
                  data-testid="download-cancel"
                  onClick={props.onCancelDownload}
                  className="h-6 px-2 text-xs"
                >
                  {t('common.cancel')}
                </Button>
              </div>
            </>
          )}
        </div>
      )}
    </div>
  );
}
