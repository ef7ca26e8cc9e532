// What the log viewer shows of the game log: the newest entries, minus the
// hidden levels and filtered by the search text.

export interface ViewerEntry {
  index: number;
  raw: string;
  level: string;
}

export const MAX_SHOWN_ENTRIES = 5000;
export const AT_BOTTOM_PX = 30;
export const MIN_HEIGHT_SHARE = 20;
export const MAX_HEIGHT_SHARE = 80;
export const START_HEIGHT_SHARE = 40;
export const COPIED_MARK_MS = 2000;

export const LEVELS = ['FATAL', 'ERROR', 'WARN', 'INFO', 'DEBUG', 'TRACE'] as const;

export interface ShownLine<E extends ViewerEntry> {
  entry: E;
  // The level whose colour the line takes: its own for a "[" line, else
  // that of the nearest "[" line above it among the shown ones.
  colourLevel: string;
  continuation: boolean;
}

export interface ViewerSelection<E extends ViewerEntry> {
  lines: ShownLine<E>[];
  // Lines matching the search among the newest entries, hidden levels or not.
  matchCount: number;
}

export function selectLines<E extends ViewerEntry>(entries: readonly E[], hiddenLevels: ReadonlySet<string>, searchQuery: string): ViewerSelection<E> {
  const newest = entries.length > MAX_SHOWN_ENTRIES ? entries.slice(entries.length - MAX_SHOWN_ENTRIES) : entries;
  const query = searchQuery.trim().toLowerCase();
  const matches = (entry: E) => query === '' || entry.raw.toLowerCase().includes(query);

  let matchCount = 0;
  const lines: ShownLine<E>[] = [];
  let lastLevel = 'INFO';
  for (const entry of newest) {
    const isMatch = matches(entry);
    if (isMatch) matchCount += 1;
    if (hiddenLevels.has(entry.level) || !isMatch) continue;
    const continuation = !entry.raw.startsWith('[');
    if (!continuation) lastLevel = entry.level;
    lines.push({ entry, colourLevel: continuation ? lastLevel : entry.level, continuation });
  }
  return { lines, matchCount };
}

export function isAtBottom(scrollTop: number, scrollHeight: number, clientHeight: number): boolean {
  return scrollHeight - scrollTop - clientHeight < AT_BOTTOM_PX;
}

// The panel's height after dragging its top edge, as a share of the window.
export function draggedHeightShare(startShare: number, startY: number, currentY: number, windowHeight: number): number {
  const share = startShare + ((startY - currentY) / Math.max(1, windowHeight)) * 100;
  return Math.min(MAX_HEIGHT_SHARE, Math.max(MIN_HEIGHT_SHARE, share));
}

export function allRawLines(entries: readonly ViewerEntry[]): string {
  return entries.map((entry) => entry.raw).join('\n');
}
