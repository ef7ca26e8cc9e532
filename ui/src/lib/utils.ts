import { clsx, type ClassValue } from 'clsx';
import { extendTailwindMerge } from 'tailwind-merge';

// The theme's text sizes are the only custom "text-*" classes that set a size;
// every other custom "text-*" is a colour (text-ov-orange, text-muted-foreground),
// which the merger must not confuse with a size.
const mergeClasses = extendTailwindMerge({
  extend: {
    theme: {
      color: ['ov-orange', 'ov-yellow', 'ov-red', 'ov-dark-900', 'ov-dark-800', 'ov-dark-700', 'ov-dark-600'],
    },
  },
});

// Joins class names; where two classes set the same property the later one
// wins, so a caller's className overrides a component's own classes.
export function cn(...inputs: ClassValue[]): string {
  return mergeClasses(clsx(inputs));
}
