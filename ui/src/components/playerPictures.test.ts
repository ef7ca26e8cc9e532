import { describe, expect, it } from 'vitest';
import { DEFAULT_SKIN_RECTS, paintDefaultSkin } from './defaultSkin';
import { hatHasTransparency, makeOpaque } from './PlayerHead';

// A 64 x 64 RGBA raster that the default skin is painted into, so the test
// reads colours at pixels the way the skin viewer would.
function rasterise() {
  const pixels: Array<string | null> = new Array(64 * 64).fill(null);
  const painter = {
    fillStyle: '' as unknown,
    fillRect(x: number, y: number, width: number, height: number) {
      for (let yy = y; yy < y + height; yy++) for (let xx = x; xx < x + width; xx++) pixels[yy * 64 + xx] = String(this.fillStyle);
    },
  };
  paintDefaultSkin(painter);
  return (x: number, y: number) => pixels[y * 64 + x];
}

describe('default skin', () => {
  const at = rasterise();
  it.each([
    ['hair', 0, 0, '#433220'],
    ['face', 8, 8, '#c4905a'],
    ['head side', 1, 9, '#c4905a'],
    ['eye white', 9, 11, '#ffffff'],
    ['pupil', 10, 11, '#3f2a1e'],
    ['pupil', 14, 11, '#3f2a1e'],
    ['shirt', 20, 20, '#3cbcfc'],
    ['arm', 44, 20, '#c4905a'],
    ['leg', 4, 20, '#2b1f7a'],
    ['second leg', 20, 50, '#2b1f7a'],
    ['second arm', 36, 50, '#c4905a'],
    ['outside every part', 60, 0, null],
    ['overlay area', 0, 40, null],
  ])('%s at (%i, %i) is %s', (_part, x, y, colour) => {
    expect(at(x, y)).toBe(colour);
  });

  it('stays inside the 64 x 64 skin', () => {
    for (const [x, y, w, h] of DEFAULT_SKIN_RECTS) {
      expect(x + w).toBeLessThanOrEqual(64);
      expect(y + h).toBeLessThanOrEqual(64);
    }
  });
});

describe('player head', () => {
  const square = (alpha: (i: number) => number) => Uint8ClampedArray.from({ length: 64 * 4 }, (_, i) => (i % 4 === 3 ? alpha(i >> 2) : 7));

  it('treats a fully opaque hat square as no hat', () => {
    expect(hatHasTransparency(square(() => 255))).toBe(false);
    expect(hatHasTransparency(square((i) => (i === 63 ? 254 : 255)))).toBe(true);
    expect(hatHasTransparency(square(() => 0))).toBe(true);
  });

  it('makes the face fully opaque without touching its colours', () => {
    const face = square((i) => i);
    makeOpaque(face);
    expect(hatHasTransparency(face)).toBe(false);
    expect(face[0]).toBe(7);
  });
});
