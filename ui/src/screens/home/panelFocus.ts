import { useEffect, useRef, type RefObject } from 'react';

// A failure that arrives while the player waits (a refused Play or join)
// takes the keyboard to the first action of its panel, so the ways forward
// are one key away instead of behind every control of the page. An error
// already standing when the screen opens leaves the focus where it is.
export function useFocusFirstActionOnArrival(panel: RefObject<HTMLElement | null>, error: unknown) {
  const previous = useRef(error);
  useEffect(() => {
    const arrived = error != null && error !== previous.current;
    previous.current = error;
    if (arrived) panel.current?.querySelector<HTMLElement>('button:not([disabled])')?.focus();
  }, [panel, error]);
}
