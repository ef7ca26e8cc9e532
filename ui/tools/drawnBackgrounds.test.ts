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
});
