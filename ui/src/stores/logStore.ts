// The running game's log as the log viewer shows it, read from the launcher
// while a game runs.

import { create } from 'zustand';
import type { GameLogRead } from '../lib/types';
import { defaultStoreDeps } from './defaultDeps';
import type { StoreDeps } from './deps';
import { START_HEIGHT_SHARE } from '../shell/logViewerModel';

export const LOG_POLL_INTERVAL_MS = 500;

export type LogLevel = 'FATAL' | 'ERROR' | 'WARN' | 'INFO' | 'DEBUG' | 'TRACE';

export interface LogEntry {
  index: number;
  raw: string;
  level: string;
  timestamp: string;
  thread: string;
  source: string;
  message: string;
}

const KEYWORD_LEVELS: LogLevel[] = ['FATAL', 'ERROR', 'WARN', 'INFO', 'DEBUG', 'TRACE'];

export function detectLogLevel(line: string): string {
  const upper = line.toUpperCase();
  return KEYWORD_LEVELS.find((level) => upper.includes(level)) ?? 'INFO';
}

// "[12:00:01] [Render thread/WARN] [source]: message"
const GAME_LOG_LINE = /^\[(\d{2}:\d{2}:\d{2})\]\s+\[([^/\]]+)\/(\w+)\](?:\s+\[([^\]]+)\])?:\s+(.*)$/;

export function parseLogLine(raw: string, index: number): LogEntry {
  const match = GAME_LOG_LINE.exec(raw);
  if (match) {
    return {
      index,
      raw,
      level: match[3].toUpperCase(),
      timestamp: match[1],
      thread: match[2],
      source: match[4] ?? '',
      message: match[5],
    };
  }
  return { index, raw, level: detectLogLevel(raw), timestamp: '', thread: '', source: '', message: raw };
}

export interface LogState {
  entries: LogEntry[];
  isVisible: boolean;
  // The panel's height, in hundredths of the window's height.
  heightShare: number;
  follow: boolean;
  searchQuery: string;
  // Levels hidden in the viewer.
  levelFilters: Set<string>;
  isPolling: boolean;
  filePosition: number;
  fileSize: number;
  truncated: boolean;
  _nextIndex: number;

  toggleVisibility(): void;
  setHeightShare(share: number): void;
  show(): void;
  hide(): void;
  setFollow(follow: boolean): void;
  setSearchQuery(text: string): void;
  toggleLevelFilter(level: string): void;
  setLevelFilters(levels: Iterable<string>): void;
  clearFilters(): void;
  clearEntries(): void;
  // Returns the function that stops the reading.
  startPolling(profileId: string): () => void;
  stopPolling(): void;
}

export function createLogStore(deps: Pick<StoreDeps, 'invoke' | 'log'>) {
  const { invoke, log } = deps;
  // Each reading has its own number; answers of an older one are dropped.
  let reading = 0;

  return create<LogState>()((set, get) => ({
    entries: [],
    isVisible: false,
    heightShare: START_HEIGHT_SHARE,
    follow: true,
    searchQuery: '',
    levelFilters: new Set<string>(),
    isPolling: false,
    filePosition: 0,
    fileSize: 0,
    truncated: false,
    _nextIndex: 0,

    toggleVisibility: () => set((state) => ({ isVisible: !state.isVisible })),
    setHeightShare: (heightShare) => set({ heightShare }),
    show: () => set({ isVisible: true }),
    hide: () => set({ isVisible: false }),
    setFollow: (follow) => set({ follow }),
    setSearchQuery: (searchQuery) => set({ searchQuery }),
    toggleLevelFilter: (level) =>
      set((state) => {
        const levelFilters = new Set(state.levelFilters);
        if (levelFilters.has(level)) levelFilters.delete(level);
        else levelFilters.add(level);
        return { levelFilters };
      }),
    setLevelFilters: (levels) => set({ levelFilters: new Set(levels) }),
    clearFilters: () => set({ searchQuery: '', levelFilters: new Set<string>() }),
    clearEntries: () => set({ entries: [], filePosition: 0, _nextIndex: 0 }),

    startPolling(profileId) {
      const mine = ++reading;
      set({
        entries: [],
        filePosition: 0,
        fileSize: 0,
        truncated: false,
        isPolling: true,
        _nextIndex: 0,
        follow: true,
      });

      const read = async () => {
        let answer: GameLogRead;
        try {
          answer = await invoke<GameLogRead>('get_game_log', { profileId, position: get().filePosition });
        } catch (error) {
          if (mine === reading) log.error('[LogStore] Poll failed:', error);
          return;
        }
        if (mine !== reading) return;
        const position = { filePosition: answer.position, fileSize: answer.fileSize, truncated: answer.truncated };
        // A truncated read still brings new lines: those of a log the game
        // wrote anew, or the newest of a burst too large to hand out whole.
        if (answer.lines.length === 0) {
          set(position);
          return;
        }
        set((state) => {
          const added = answer.lines.map((line, i) => parseLogLine(line, state._nextIndex + i));
          return { ...position, entries: [...state.entries, ...added], _nextIndex: state._nextIndex + added.length };
        });
      };

      const timer = setInterval(() => void read(), LOG_POLL_INTERVAL_MS);
      return () => {
        clearInterval(timer);
        if (mine === reading) reading++;
      };
    },

    stopPolling: () => set({ isPolling: false }),
  }));
}

export const useLogStore = createLogStore(defaultStoreDeps);
