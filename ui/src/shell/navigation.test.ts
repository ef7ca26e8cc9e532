import { describe, expect, it } from 'vitest';
import { activeNavIndex, NAV_ITEMS, underlineTransform } from './navigation';

describe('navigation', () => {
  it('keeps the five items in order', () => {
    expect(NAV_ITEMS.map((item) => [item.to, item.labelKey])).toEqual([
      ['/', 'nav.home'],
      ['/profiles', 'nav.profiles'],
      ['/accounts', 'nav.accounts'],
      ['/partners', 'nav.partners'],
      ['/settings', 'nav.settings'],
    ]);
  });

  it.each([
    ['/', 'nav.home'],
    ['/profiles', 'nav.profiles'],
    ['/profiles/abc/mods', 'nav.profiles'],
    ['/settings', 'nav.settings'],
    ['/unknown', null],
    ['/index.html', null],
  ])('%s marks %s', (path, label) => {
    const index = activeNavIndex(path);
    expect(index === -1 ? null : NAV_ITEMS[index].labelKey).toBe(label);
  });

  it('places the underline under the item without its 8 px margins', () => {
    // Item 100 px wide at 250 px, bar at 200 px: 84 px of underline from 58 px.
    expect(underlineTransform(250, 100, 200)).toBe(`translateX(${58 + 42 - 30}px) scaleX(${84 / 60})`);
  });
});
