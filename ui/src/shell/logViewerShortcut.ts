import { useEffect } from 'react';

// Ctrl+L toggles the log viewer; Shift+Ctrl+L (the key "L") does not.
export function isLogViewerShortcut(event: Pick<KeyboardEvent, 'ctrlKey' | 'key'>): boolean {
  return event.ctrlKey && event.key === 'l';
}

export function useLogViewerShortcut(toggle: () => void) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!isLogViewerShortcut(event)) return;
      event.preventDefault();
      toggle();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [toggle]);
}
