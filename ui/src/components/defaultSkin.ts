// The built-in default skin, painted where no skin picture is known.

type Rect = readonly [x: number, y: number, width: number, height: number, colour: string];

const HAIR = '#433220';
const SKIN = '#c4905a';
const EYE_WHITE = '#ffffff';
const PUPIL = '#3f2a1e';
const SHIRT = '#3cbcfc';
const TROUSERS = '#2b1f7a';

// Painted in this order on a transparent 64 x 64 canvas.
export const DEFAULT_SKIN_RECTS: readonly Rect[] = [
  [0, 0, 32, 16, HAIR],
  [8, 8, 8, 8, SKIN],
  [1, 9, 6, 6, SKIN],
  [17, 9, 6, 6, SKIN],
  [9, 11, 2, 1, EYE_WHITE],
  [13, 11, 2, 1, EYE_WHITE],
  [10, 11, 1, 1, PUPIL],
  [14, 11, 1, 1, PUPIL],
  [16, 16, 24, 16, SHIRT],
  [40, 16, 16, 16, SKIN],
  [0, 16, 16, 16, TROUSERS],
  [16, 48, 16, 16, TROUSERS],
  [32, 48, 16, 16, SKIN],
];

export interface RectPainter {
  fillStyle: unknown;
  fillRect(x: number, y: number, width: number, height: number): void;
}

export function paintDefaultSkin(context: RectPainter): void {
  for (const [x, y, width, height, colour] of DEFAULT_SKIN_RECTS) {
    context.fillStyle = colour;
    context.fillRect(x, y, width, height);
  }
}

export function createDefaultSkinCanvas(doc: Document = document): HTMLCanvasElement {
  const canvas = doc.createElement('canvas');
  canvas.width = 64;
  canvas.height = 64;
  const context = canvas.getContext('2d');
  if (context) paintDefaultSkin(context);
  return canvas;
}
