import { useEffect, useState } from 'react';

// The overlay's timeline, counted from the moment it is shown.
export type LaunchPhase = 'idle' | 'charging' | 'explosion' | 'launching';

export const EXPLOSION_AT_MS = 800;
export const LAUNCHING_AT_MS = 1600;
export const COMPLETE_AT_MS = 4000;

// Runs the phase timeline while `isVisible` is true. Hiding (or a different
// `onComplete`) cancels what is pending; showing again starts over.
export function useLaunchPhase(isVisible: boolean, onComplete?: () => void): LaunchPhase {
  const [phase, setPhase] = useState<LaunchPhase>('idle');

  useEffect(() => {
    if (!isVisible) {
      setPhase('idle');
      return;
    }
    setPhase('charging');
    const timers = [
      setTimeout(() => setPhase('explosion'), EXPLOSION_AT_MS),
      setTimeout(() => setPhase('launching'), LAUNCHING_AT_MS),
      setTimeout(() => onComplete?.(), COMPLETE_AT_MS),
    ];
    return () => {
      timers.forEach(clearTimeout);
      setPhase('idle');
    };
  }, [isVisible, onComplete]);

  return phase;
}
