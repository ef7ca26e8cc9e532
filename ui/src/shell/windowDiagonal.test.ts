import { describe, expect, it } from 'vitest';
import { trackWindowDiagonal, WINDOW_DIAGONAL_PROPERTY } from './windowDiagonal';

function fakeWindow(width: number, height: number) {
  const listeners: Array<() => void> = [];
  const set: Record<string, string> = {};
  const win = {
    innerWidth: width,
    innerHeight: height,
    addEventListener: (_type: 'resize', listener: () => void) => void listeners.push(listener),
    resize(w: number, h: number) {
      win.innerWidth = w;
      win.innerHeight = h;
      for (const listener of listeners) listener();
    },
  };
  const root = { style: { setProperty: (name: string, value: string) => void (set[name] = value) } };
  return { win, root, set };
}

describe('trackWindowDiagonal', () => {
  it.each([
    [1024, 768, '1280px'],
    [1200, 500, '1300px'],
    [300, 400, '500px'],
  ])('gives a %i × %i window its diagonal at once', (width, height, expected) => {
    const { win, root, set } = fakeWindow(width, height);
    trackWindowDiagonal(win, root);
    expect(set[WINDOW_DIAGONAL_PROPERTY]).toBe(expected);
  });

  it('follows the window as it is resized', () => {
    const { win, root, set } = fakeWindow(1248, 810);
    trackWindowDiagonal(win, root);
    win.resize(600, 800);
    expect(set[WINDOW_DIAGONAL_PROPERTY]).toBe('1000px');
  });
});
