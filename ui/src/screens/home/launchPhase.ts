import { useEffect, useRef, useState } from 'react';

// The overlay's timeline, counted from the moment it is shown.
export type LaunchPhase = 'idle' | 'charging' | 'explosion' | 'launching';

export const EXPLOSION_AT_MS = 800;
export const LAUNCHING_AT_MS = 1600;
export const COMPLETE_AT_MS = 4000;
// How long "HAVE FUN!" stays once it shows.
export const HAVE_FUN_MS = COMPLETE_AT_MS - LAUNCHING_AT_MS;

// Runs the phase timeline while `isVisible` is true. The success phase
// ("launching", captioned "HAVE FUN!") and the completion wait for
// `gameStarted`, the launcher's answer that the game started: a slow answer
// holds "LAUNCHING MINECRAFT" until it comes, then the success phase plays
// its full length; a refusal is the owner's to end by hiding the overlay.
// Hiding (or a different `onComplete`) cancels what is pending; showing
// again starts over.
export function useLaunchPhase(isVisible: boolean, gameStarted: boolean, onComplete?: () => void): LaunchPhase {
  const [phase, setPhase] = useState<LaunchPhase>('idle');
  // The answer as it stands, read by the timeline's own timers.
  const started = useRef(gameStarted);
  started.current = gameStarted;
  // The success phase of the showing under way, once its opening has
  // played out; run when the answer is in. Null otherwise.
  const succeed = useRef<(() => void) | null>(null);

  useEffect(() => {
    if (!isVisible) {
      setPhase('idle');
      return;
    }
    const timers: ReturnType<typeof setTimeout>[] = [];
    const success = () => {
      succeed.current = null;
      setPhase('launching');
      timers.push(setTimeout(() => onComplete?.(), HAVE_FUN_MS));
    };
    setPhase('charging');
    timers.push(
      setTimeout(() => setPhase('explosion'), EXPLOSION_AT_MS),
      setTimeout(() => {
        if (started.current) success();
        else succeed.current = success;
      }, LAUNCHING_AT_MS),
    );
    return () => {
      succeed.current = null;
      timers.forEach(clearTimeout);
      setPhase('idle');
    };
  }, [isVisible, onComplete]);

  useEffect(() => {
    if (gameStarted) succeed.current?.();
  }, [gameStarted]);

  return phase;
}
