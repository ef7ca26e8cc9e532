// The full-window view of the update gate.
import { AlertTriangle, Download, Loader2, RefreshCw } from 'lucide-react';
import type { ReactNode } from 'react';
import { Button } from '../components/Button';
import type { UpdateProgress } from './updateGate';

interface View {
  title: string;
  subtitle: string;
  icon: ReactNode;
}

const spin = { animation: 'spin 1.5s linear infinite' };

// Written out: the web view cannot read the style sheet's oklab gradients.
const ORANGE_TILE = 'linear-gradient(135deg, #f97316, #ea580c)';
const ACCENT_BAR = 'linear-gradient(90deg, #f97316, #fbbf24)';
// linear-gradient(rgba(249,115,22,0.03) 1px, transparent 1px) and the same
// at 90deg, as one pre-drawn 50 px cell (tools/drawnBackgrounds.mjs) repeated
// over the window: the same pixels, which a web view without a GPU draws in
// a fraction of the time the gradients take.
const FAINT_GRID =
  'url(data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAADIAAAAyCAYAAAAeP4ixAAAAT0lEQVR42u3PMQoAIAwEwZR2dvloXp9OyCMEZRbu+omu3F25Xl/M/RAICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAjIlQ46EphmO/RovgAAAABJRU5ErkJggg==)';

export function overlayView(progress: UpdateProgress): View | null {
  switch (progress.status) {
    case 'checking':
      return { title: 'Checking for updates', subtitle: 'Please wait...', icon: <Loader2 className="size-5 text-ov-orange" style={spin} /> };
    case 'available':
      return {
        title: 'Update available!',
        subtitle: `Version ${progress.version ?? ''}${progress.currentVersion ? ` (current: ${progress.currentVersion})` : ''}`,
        icon: <Download className="size-5 text-ov-orange" />,
      };
    case 'downloading':
      return {
        title: 'Downloading update',
        subtitle: progress.version ? `Version ${progress.version}` : 'Please wait...',
        icon: <Download className="size-5 text-ov-orange" />,
      };
    case 'installing':
      return { title: 'Installing update', subtitle: 'Almost done...', icon: <RefreshCw className="size-5 text-ov-orange" style={spin} /> };
    case 'restarting':
      return { title: 'Restarting', subtitle: 'Orvalis will restart momentarily', icon: <RefreshCw className="size-5 text-ov-orange" style={spin} /> };
    case 'error':
      return { title: 'Update failed', subtitle: progress.error || 'An error occurred', icon: <AlertTriangle className="size-5 text-destructive" /> };
    case 'up-to-date':
      return null;
  }
}

// The bar's share of its track: 0 to 100, 0 while unknown.
export function barPercent(progress: number | undefined): number {
  const value = Number(progress);
  return Number.isFinite(value) ? Math.min(100, Math.max(0, value)) : 0;
}

export function UpdateOverlay({ progress, onContinue }: { progress: UpdateProgress; onContinue?: () => void }) {
  const view = overlayView(progress);
  if (!view) return null;
  const percent = Math.round(progress.progress ?? 0);
  return (
    <div
      data-testid="update-overlay"
      data-status={progress.status}
      className="fixed inset-0 z-[100] flex items-center justify-center bg-black"
      style={{ backgroundImage: FAINT_GRID, backgroundSize: '50px 50px' }}
    >
      {/* The spring entrance and the glow's pulse are style-sheet animations
          of transforms and opacity (overlay-spring-in, overlay-glow), which
          the compositor plays without the page's script. */}
      <div className="overlay-spring-in flex flex-col items-center text-center">
        <div className="overlay-glow mb-6 flex size-20 items-center justify-center rounded-2xl p-3" style={{ background: ORANGE_TILE }}>
          <img src="/favicon.png" alt="Orvalis" className="size-full object-contain" />
        </div>
        <div className="mb-2 flex items-center gap-2">
          {view.icon}
          <h1 className="text-xl font-semibold text-foreground">{view.title}</h1>
        </div>
        <p className="text-sm text-muted-foreground">{view.subtitle}</p>
        {progress.status === 'downloading' && (
          <div className="mt-6 flex flex-col items-center gap-2">
            <div className="h-2 w-72 overflow-hidden rounded-full bg-ov-dark-600">
              {/* Its width is set from the first paint on (an animated width
                  started from the full track, showing a full bar at 0 %). */}
              <div
                data-testid="update-bar"
                className="h-full rounded-full transition-[width] duration-300"
                style={{ background: ACCENT_BAR, width: `${barPercent(progress.progress)}%` }}
              />
            </div>
            <span data-testid="update-percent" className="text-xs text-muted-foreground">
              {percent}%
            </span>
          </div>
        )}
        {progress.status === 'error' && onContinue && (
          <Button className="mt-6" onClick={onContinue}>
            Continue anyway
          </Button>
        )}
      </div>
    </div>
  );
}
