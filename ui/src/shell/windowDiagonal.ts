// The page's background glows are pictures sized from the window's diagonal
// (a CSS radial gradient's circle reaches a share of the distance to the
// farthest corner), which the style sheet cannot work out in this web view:
// the page keeps it in --window-diagonal on the document root.
export const WINDOW_DIAGONAL_PROPERTY = '--window-diagonal';

interface WindowLike {
  innerWidth: number;
  innerHeight: number;
  addEventListener(type: 'resize', listener: () => void): void;
}

interface RootLike {
  style: { setProperty(name: string, value: string): void };
}

export function trackWindowDiagonal(win: WindowLike, root: RootLike): void {
  const update = () => root.style.setProperty(WINDOW_DIAGONAL_PROPERTY, `${Math.hypot(win.innerWidth, win.innerHeight)}px`);
  update();
  win.addEventListener('resize', update);
}
