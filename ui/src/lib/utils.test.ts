import { describe, expect, it } from 'vitest';
import { cn } from './utils';

describe('cn', () => {
  it.each([
    // The later class of the same property wins.
    [['px-4 py-2', 'px-2'], 'py-2 px-2'],
    [['bg-primary', 'bg-ov-orange'], 'bg-ov-orange'],
    [['bg-ov-dark-700', 'bg-ov-dark-800/50'], 'bg-ov-dark-800/50'],
    [['text-sm text-foreground', 'text-ov-orange'], 'text-sm text-ov-orange'],
    [['text-muted-foreground', 'text-xs'], 'text-muted-foreground text-xs'],
    [['rounded-xl', 'rounded-2xl'], 'rounded-2xl'],
    [['h-12 w-full', 'h-10'], 'w-full h-10'],
    // Conditional and empty inputs drop out.
    [['a', false, undefined, null, '', ['b', { c: true, d: false }]], 'a b c'],
  ])('merges %j into %j', (inputs, expected) => {
    expect(cn(...(inputs as Parameters<typeof cn>))).toBe(expected);
  });
});
