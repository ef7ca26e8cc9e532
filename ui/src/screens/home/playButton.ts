// What the Play button shows, by the first matching state.

export type PlayButtonFace =
  | { kind: 'stop'; enabled: boolean }
  | { kind: 'launching'; enabled: false }
  | { kind: 'downloading'; percentage: number; enabled: false }
  | { kind: 'downloadAndPlay'; enabled: true }
  | { kind: 'play'; enabled: true };

export interface PlayButtonState {
  isGameRunning: boolean;
  isLaunching: boolean;
  isDownloading: boolean;
  downloadPercentage: number | null | undefined;
  versionInstalled: boolean;
  stopGuardActive: boolean;
}

export function playButtonFace(state: PlayButtonState): PlayButtonFace {
  if (state.isGameRunning) return { kind: 'stop', enabled: !state.stopGuardActive };
  if (state.isLaunching) return { kind: 'launching', enabled: false };
  if (state.isDownloading) {
    const value = Number(state.downloadPercentage);
    return { kind: 'downloading', percentage: Number.isFinite(value) ? Math.round(value) : 0, enabled: false };
  }
  if (!state.versionInstalled) return { kind: 'downloadAndPlay', enabled: true };
  return { kind: 'play', enabled: true };
}

// The stop button ignores presses for this long after a launch started on
// the screen.
export const STOP_GUARD_MS = 30_000;

export function stopGuardActive(launchStartTime: number | null, now: number): boolean {
  return launchStartTime !== null && now - launchStartTime < STOP_GUARD_MS;
}

// The keyboard's ring around Play: white over the orange face with a black
// gap, so it shows on both faces (the accent ring of other controls would
// vanish on the orange button).
export const PLAY_FOCUS_RING =
  'outline-none focus-visible:ring-4 focus-visible:ring-white focus-visible:ring-offset-2 focus-visible:ring-offset-black';
