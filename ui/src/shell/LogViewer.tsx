// The game log panel at the bottom of the window. It is always mounted, so
// the running game's log keeps being read while the panel is hidden.
import { AnimatePresence, motion } from 'motion/react';
import { ArrowDown, Check, Copy, Search, Trash2, X } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent, type WheelEvent as ReactWheelEvent } from 'react';
import { cn } from '../lib/utils';
import { useLogStore } from '../stores/logStore';
import { useSettingsStore } from '../stores/settingsStore';
import {
  allRawLines,
  COPIED_MARK_MS,
  draggedHeightShare,
  isAtBottom,
  LEVELS,
  selectLines,
} from './logViewerModel';

interface LevelStyle {
  label: string;
  row: string;
  active: string;
  inactive: string;
}

const LEVEL_STYLES: Record<string, LevelStyle> = {
  FATAL: { label: 'FATAL', row: 'text-red-300 bg-red-500/15', active: 'bg-red-500/30 text-red-300 border-red-500/50', inactive: 'text-red-300/40 border-border' },
  ERROR: { label: 'ERROR', row: 'text-red-400', active: 'bg-red-500/20 text-red-400 border-red-500/40', inactive: 'text-red-400/40 border-border' },
  WARN: { label: 'WARN', row: 'text-amber-300', active: 'bg-amber-500/20 text-amber-300 border-amber-500/40', inactive: 'text-amber-300/40 border-border' },
  INFO: { label: 'INFO', row: 'text-blue-300', active: 'bg-blue-500/20 text-blue-300 border-blue-500/40', inactive: 'text-blue-300/40 border-border' },
  DEBUG: { label: 'DEBUG', row: 'text-muted-foreground', active: 'bg-zinc-800 text-zinc-400 border-zinc-400/40', inactive: 'text-zinc-400/40 border-border' },
  TRACE: { label: 'TRACE', row: 'text-muted-foreground/60', active: 'bg-zinc-800 text-zinc-400/70 border-zinc-400/30', inactive: 'text-zinc-400/30 border-border' },
};

const styleOf = (level: string) => LEVEL_STYLES[level] ?? LEVEL_STYLES.INFO;

export interface LogViewerProps {
  profileId: string | null;
  isGameRunning: boolean;
}

function Switch({ checked, onChange, label, title }: { checked: boolean; onChange(next: boolean): void; label: string; title: string }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      title={title}
      onClick={() => onChange(!checked)}
      className="flex items-center gap-1.5 rounded-md px-2 py-1 text-xs text-muted-foreground transition-colors hover:text-foreground"
    >
      <span className={cn('relative inline-block h-4 w-7 rounded-full transition-colors', checked ? 'bg-ov-orange' : 'bg-ov-dark-600')}>
        <span className={cn('absolute top-0.5 left-0 size-3 rounded-full bg-white transition-transform', checked ? 'translate-x-3.5' : 'translate-x-0.5')} />
      </span>
      {label}
    </button>
  );
}

export function LogViewer({ profileId, isGameRunning }: LogViewerProps) {
  const entries = useLogStore((s) => s.entries);
  const isVisible = useLogStore((s) => s.isVisible);
  const follow = useLogStore((s) => s.follow);
  const searchQuery = useLogStore((s) => s.searchQuery);
  const levelFilters = useLogStore((s) => s.levelFilters);
  const isPolling = useLogStore((s) => s.isPolling);
  const truncated = useLogStore((s) => s.truncated);
  const settings = useSettingsStore((s) => s.settings);

  const listRef = useRef<HTMLDivElement>(null);
  // Kept in the store: the window keeps the same height free beneath the
  // screens, so the panel never covers what it sits over.
  const heightShare = useLogStore((s) => s.heightShare);
  const setHeightShare = useLogStore((s) => s.setHeightShare);
  const [dragging, setDragging] = useState(false);
  const [copied, setCopied] = useState(false);

  // Read the game's log while it runs for the given profile.
  useEffect(() => {
    if (!isGameRunning || !profileId) return;
    const stop = useLogStore.getState().startPolling(profileId);
    return () => {
      stop();
      useLogStore.getState().stopPolling();
    };
  }, [isGameRunning, profileId]);

  const { lines, matchCount } = useMemo(() => selectLines(entries, levelFilters, searchQuery), [entries, levelFilters, searchQuery]);

  const scrollToEnd = useCallback(() => {
    const list = listRef.current;
    if (list) list.scrollTop = list.scrollHeight;
  }, []);

  useLayoutEffect(() => {
    if (follow) scrollToEnd();
  }, [lines, follow, scrollToEnd]);

  // Opening the panel with entries follows the end again.
  useEffect(() => {
    if (!isVisible || useLogStore.getState().entries.length === 0) return;
    useLogStore.getState().setFollow(true);
    const frame = requestAnimationFrame(scrollToEnd);
    return () => cancelAnimationFrame(frame);
  }, [isVisible, scrollToEnd]);

  // Escape hides the panel while it is shown.
  useEffect(() => {
    if (!isVisible) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') useLogStore.getState().hide();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [isVisible]);

  const onScroll = () => {
    const list = listRef.current;
    if (!list) return;
    const atBottom = isAtBottom(list.scrollTop, list.scrollHeight, list.clientHeight);
    if (atBottom !== useLogStore.getState().follow) useLogStore.getState().setFollow(atBottom);
  };

  const onWheel = (event: ReactWheelEvent) => {
    if (event.deltaY < 0 && useLogStore.getState().follow) useLogStore.getState().setFollow(false);
  };

  const startDrag = (event: ReactPointerEvent) => {
    event.preventDefault();
    const startY = event.clientY;
    const startShare = heightShare;
    setDragging(true);
    const move = (e: PointerEvent) => setHeightShare(draggedHeightShare(startShare, startY, e.clientY, window.innerHeight));
    const up = () => {
      setDragging(false);
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  const copyAll = async () => {
    try {
      await navigator.clipboard.writeText(allRawLines(useLogStore.getState().entries));
      setCopied(true);
      setTimeout(() => setCopied(false), COPIED_MARK_MS);
    } catch (error) {
      console.error('Failed to copy logs:', error);
    }
  };

  const setAutoOpen = (autoOpenConsole: boolean) => {
    const current = useSettingsStore.getState().settings;
    if (!current) return;
    void useSettingsStore.getState().saveSettings({ ...current, autoOpenConsole });
  };

  const hasEntries = entries.length > 0;
  const emptyText = isGameRunning || isPolling ? 'Waiting for log output...' : 'Select a profile and launch Minecraft to see logs';

  return (
    <>
      {dragging && <div className="fixed inset-0 z-[60] cursor-ns-resize" />}
      <AnimatePresence>
        {isVisible && (
          <motion.section
            key="log-viewer"
            data-testid="log-viewer"
            aria-label="Game log"
            initial={{ y: '100%' }}
            animate={{ y: 0 }}
            exit={{ y: '100%' }}
            transition={{ duration: 0.25, ease: 'easeOut' }}
            style={{ height: `${heightShare}vh` }}
            className="fixed inset-x-0 bottom-0 z-50 flex flex-col border-t border-border/60 bg-ov-dark-800/95 shadow-2xl shadow-black/50 backdrop-blur-md"
          >
            <div onPointerDown={startDrag} className="h-1.5 w-full shrink-0 cursor-ns-resize bg-transparent hover:bg-ov-orange/30" />
            <div className="flex shrink-0 items-center gap-2 border-b border-border/50 px-3 py-1.5">
              <span className="text-sm font-semibold text-foreground">Game Log</span>
              <Switch
                checked={follow}
                onChange={(next) => {
                  useLogStore.getState().setFollow(next);
                  if (next) scrollToEnd();
                }}
                label={follow ? 'Following' : 'Follow'}
                title={follow ? 'Auto-scroll enabled' : 'Auto-scroll paused'}
              />
              <Switch
                checked={settings?.autoOpenConsole ?? false}
                onChange={setAutoOpen}
                label="Auto-open"
                title="Automatically open when game launches"
              />
              <div className="relative ml-auto flex items-center">
                <Search className="pointer-events-none absolute left-2 size-3.5 text-muted-foreground" />
                <input
                  value={searchQuery}
                  onChange={(event) => useLogStore.getState().setSearchQuery(event.target.value)}
                  placeholder="Filter logs..."
                  className="h-7 w-56 rounded-md border border-border bg-ov-dark-600 pr-16 pl-7 text-xs text-foreground placeholder:text-muted-foreground"
                />
                {searchQuery !== '' && (
                  <>
                    <span data-testid="log-match-count" className="absolute right-6 text-[10px] text-muted-foreground">
                      {lines.length}/{matchCount}
                    </span>
                    <button
                      type="button"
                      aria-label="Clear filter"
                      onClick={() => useLogStore.getState().setSearchQuery('')}
                      className="absolute right-1.5 text-muted-foreground hover:text-foreground"
                    >
                      <X className="size-3.5" />
                    </button>
                  </>
                )}
              </div>
              <button
                type="button"
                title="Copy all logs"
                aria-label="Copy all logs"
                disabled={!hasEntries}
                onClick={copyAll}
                className="rounded-md p-1.5 text-muted-foreground transition-colors hover:bg-ov-dark-600 hover:text-foreground disabled:opacity-40"
              >
                {copied ? <Check className="size-4 text-success" /> : <Copy className="size-4" />}
              </button>
              <button
                type="button"
                title="Clear logs"
                aria-label="Clear logs"
                disabled={!hasEntries}
                onClick={() => {
                  useLogStore.getState().clearEntries();
                  useLogStore.getState().clearFilters();
                }}
                className="rounded-md p-1.5 text-muted-foreground transition-colors hover:bg-ov-dark-600 hover:text-foreground disabled:opacity-40"
              >
                <Trash2 className="size-4" />
              </button>
              <button
                type="button"
                title="Close panel (Esc)"
                aria-label="Close panel (Esc)"
                onClick={() => useLogStore.getState().hide()}
                className="rounded-md p-1.5 text-muted-foreground transition-colors hover:bg-ov-dark-600 hover:text-foreground"
              >
                <X className="size-4" />
              </button>
            </div>
            <div className="flex shrink-0 items-center gap-1 border-b border-border/40 px-3 py-1">
              {LEVELS.map((level) => {
                const hidden = levelFilters.has(level);
                const style = styleOf(level);
                return (
                  <button
                    key={level}
                    type="button"
                    aria-pressed={!hidden}
                    onClick={() => useLogStore.getState().toggleLevelFilter(level)}
                    className={cn('rounded border px-2 py-0.5 font-mono text-[10px] font-semibold transition-colors', hidden ? style.inactive : style.active)}
                  >
                    {style.label}
                  </button>
                );
              })}
            </div>
            {truncated && hasEntries && (
              <div className="shrink-0 bg-amber-500/10 px-3 py-1 text-xs text-amber-300">Log file truncated — showing the most recent entries</div>
            )}
            <div className="relative min-h-0 flex-1">
              <div ref={listRef} onScroll={onScroll} onWheel={onWheel} className="h-full overflow-y-auto px-3 py-1 font-mono text-xs leading-relaxed select-text">
                {lines.length === 0 ? (
                  <div className="flex h-full items-center justify-center text-sm text-muted-foreground">{hasEntries ? '' : emptyText}</div>
                ) : (
                  lines.map(({ entry, colourLevel, continuation }) => (
                    <div
                      key={entry.index}
                      data-testid="log-line"
                      data-level={colourLevel}
                      className={cn('break-all whitespace-pre-wrap', styleOf(colourLevel).row, continuation && 'pl-6')}
                    >
                      {entry.raw}
                    </div>
                  ))
                )}
              </div>
              {!follow && hasEntries && (
                <button
                  type="button"
                  title="Scroll to bottom"
                  aria-label="Scroll to bottom"
                  onClick={() => {
                    useLogStore.getState().setFollow(true);
                    scrollToEnd();
                  }}
                  className="absolute right-4 bottom-4 rounded-full bg-ov-orange p-2 text-black shadow-lg transition-transform hover:scale-105"
                >
                  <ArrowDown className="size-4" />
                </button>
              )}
            </div>
          </motion.section>
        )}
      </AnimatePresence>
    </>
  );
}
