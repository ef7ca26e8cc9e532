import type { CSSProperties } from 'react';
import { useLogStore } from '../stores/logStore';

// The game log panel lies over the bottom of the window. While it is shown
// the screens above keep that much room free beneath them, so what sat
// there (Home's Play and Stop and the running time) moves up into view
// rather than being covered while the keyboard can still reach it.
export function consoleSpace(isVisible: boolean, heightShare: number): CSSProperties {
  return isVisible ? { paddingBottom: `${heightShare}vh` } : {};
}

export function useConsoleSpace(): CSSProperties {
  const isVisible = useLogStore((s) => s.isVisible);
  const heightShare = useLogStore((s) => s.heightShare);
  return consoleSpace(isVisible, heightShare);
}
