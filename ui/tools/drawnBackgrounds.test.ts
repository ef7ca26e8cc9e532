import { readFileSync } from 'node:fs';
import path from 'node:path';
import { inflateSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
// @ts-expect-error: a plain script of the build tools, without types
import { drawnBackgrounds } from './drawnBackgrounds.mjs';

const UI = path.resolve(import.meta.dirname, '..');
const pictures: Record<string, string> = drawnBackgrounds();

// RGBA pixels of an 8-bit RGBA PNG without interlacing, as the tool writes.
function decode(url: string) {
  const bytes = Buffer.from(url.slice('url(data:image/png;base64,'.length, -1), 'base64');
  const width = bytes.readUInt32BE(16);
  const chunks: Buffer[] = [];
  for (let at = 8; at < bytes.length; ) {
    const length = bytes.readUInt32BE(at);
    if (bytes.toString('latin1', at + 4, at + 8) === 'IDAT') chunks.push(bytes.subarray(at + 8, at + 8 + length));
    at += length + 12;
  }
  const rows = inflateSync(Buffer.concat(chunks));
  const stride = 1 + width * 4;
  return (x: number, y: number) => [...rows.subarray(y * stride + 1 + x * 4, y * stride + 1 + x * 4 + 4)];
}

describe('the pre-drawn backgrounds', () => {
  it.each([
    ['splash background', 'index.html'],
    ['splash orb 1', 'index.html'],
    ['splash orb 2', 'index.html'],
    ['faint grid (50 px)', 'index.html'],
    ['faint grid (50 px)', 'src/shell/UpdateOverlay.tsx'],
    ['page grid (100 px)', 'src/styles.css'],
    ['orange glow', 'src/styles.css'],
    ['red glow', 'src/styles.css'],
    ['yellow glow', 'src/styles.css'],
    ['splash logo ring', 'index.html'],
    ['splash logo glow', 'index.html'],
  ])('the page uses the %s the tool draws (%s)', (name, file) => {
    expect(readFileSync(path.join(UI, file), 'utf8')).toContain(pictures[name]);
  });

  it('draws the page grid as its gradient layers blend', () => {
    const pixel = decode(pictures['page grid (100 px)']);
    const cases: Array<[string, number, number, number[]]> = [
      ['inside a cell', 5, 5, [0, 0, 0, 0]],
      ['a 20 px line', 20, 7, [33, 33, 36, 102]],
      ['a 100 px line over a 20 px one', 0, 7, [38, 38, 41, 133]],
    ];
    for (const [where, x, y, expected] of cases) expect(pixel(x, y), where).toEqual(expected);
  });

  it('draws an orb as a disc blurred by 60 px: nearly solid at its centre, gone at its edge', () => {
    const pixel = decode(pictures['splash orb 1']);
    expect(pixel(48, 48)).toEqual([249, 115, 22, 244]);
    expect(pixel(0, 0)[3]).toBe(0);
  });

  it('draws the logo ring as a 2 px gradient border with rounded corners, open inside and beyond its corners', () => {
    // 88 px at two picture pixels per CSS pixel.
    const pixel = decode(pictures['splash logo ring']);
    const cases: Array<[string, number, number, number[]]> = [
      // The 135deg gradient: #f97316 at the corners of the diagonal, #fbbf24
      // half way, so a quarter of the way at the middle of the left side.
      ['the left side, half way down', 1, 88, [250, 153, 29, 255]],
      ['the top-right corner, where the gradient is half way', 160, 15, [251, 191, 36, 255]],
      ['inside the border', 88, 88, [0, 0, 0, 0]],
      ['just inside the 2 px border', 5, 88, [0, 0, 0, 0]],
      ['outside the rounded corner', 2, 2, [0, 0, 0, 0]],
    ];
    for (const [where, x, y, expected] of cases) {
      const got = pixel(x, y);
      expect(got[3], where).toBe(expected[3]);
      if (expected[3] > 0) got.slice(0, 3).forEach((c, i) => expect(Math.abs(c - expected[i]), where).toBeLessThanOrEqual(2));
    }
  });

  it('draws the logo glow as its two shadows blurred over each other, fading out by the edge', () => {
    // 312 px at half a picture pixel per CSS pixel; the logo in the middle.
    const pixel = decode(pictures['splash logo glow']);
    const alpha = (x: number) => pixel(x, 78)[3];
    // At the logo's centre the 72 px box blurred by deviations of 20 and
    // 40 px keeps 0.86 and 0.40 of itself: 0.43 + 0.08 × 0.57 = 0.477 of
    // 255, within the error of a blur sampled every 2 px.
    const [r, g, b, a] = pixel(78, 78);
    expect([r, g, b]).toEqual([249, 115, 22]);
    expect(Math.abs(a - 122)).toBeLessThanOrEqual(2);
    // The logo's edge is at picture pixel 60: half of each shadow there.
    expect(alpha(60)).toBeGreaterThan(70);
    expect(alpha(60)).toBeLessThan(90);
    for (let x = 1; x < 60; x++) expect(alpha(x), `column ${x}`).toBeGreaterThanOrEqual(alpha(x - 1));
    expect(alpha(0)).toBe(0);
  });
});
