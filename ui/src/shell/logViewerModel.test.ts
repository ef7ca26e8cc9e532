import { describe, expect, it } from 'vitest';
import { allRawLines, draggedHeightShare, isAtBottom, selectLines, type ViewerEntry } from './logViewerModel';

const entry = (index: number, raw: string, level = 'INFO'): ViewerEntry => ({ index, raw, level });

describe('log viewer lines', () => {
  it('shows the newest 5000 of 6000 lines while copying all of them', () => {
    const entries = Array.from({ length: 6000 }, (_, i) => entry(i, `[12:00:00] [main/INFO]: line ${i}`));
    const { lines } = selectLines(entries, new Set(), '');
    expect(lines).toHaveLength(5000);
    expect(lines[0].entry.index).toBe(1000);
    expect(lines[lines.length - 1].entry.index).toBe(5999);
    expect(allRawLines(entries).split('\n')).toHaveLength(6000);
  });

  it('hides levels, searches case-insensitively, and counts matches regardless of hidden levels', () => {
    const entries = [
      entry(0, '[12:00:00] [main/INFO]: Loading World', 'INFO'),
      entry(1, '[12:00:01] [main/WARN]: world save slow', 'WARN'),
      entry(2, '[12:00:02] [main/ERROR]: crash', 'ERROR'),
    ];
    const { lines, matchCount } = selectLines(entries, new Set(['WARN']), '  WORLD ');
    expect(lines.map((l) => l.entry.index)).toEqual([0]);
    expect(matchCount).toBe(2);
    expect(selectLines(entries, new Set(), '').matchCount).toBe(3);
  });

  it('colours continuation lines like the nearest shown "[" line above them', () => {
    const entries = [
      entry(0, 'stray first line', 'INFO'),
      entry(1, '[12:00:00] [main/ERROR]: boom', 'ERROR'),
      entry(2, '\tat x.y(Z.java:1)', 'INFO'),
      entry(3, '[12:00:01] [main/WARN]: careful', 'WARN'),
      entry(4, 'Caused by: java.lang.IllegalStateException', 'INFO'),
    ];
    const shown = selectLines(entries, new Set(), '').lines.map((l) => [l.entry.index, l.colourLevel, l.continuation]);
    expect(shown).toEqual([
      [0, 'INFO', true],
      [1, 'ERROR', false],
      [2, 'ERROR', true],
      [3, 'WARN', false],
      [4, 'WARN', true],
    ]);
    // With the WARN line hidden, its continuation follows the ERROR line.
    const hidden = selectLines(entries, new Set(['WARN']), '').lines.map((l) => [l.entry.index, l.colourLevel]);
    expect(hidden).toEqual([
      [0, 'INFO'],
      [1, 'ERROR'],
      [2, 'ERROR'],
      [4, 'ERROR'],
    ]);
  });

  it.each([
    [1000, 2000, 1000, true],
    [1000, 2000, 971, true],
    [1000, 2000, 970, false],
    [0, 2000, 1000, false],
  ])('%dpx visible of %d, scrolled to %d: at bottom %s', (clientHeight, scrollHeight, scrollTop, expected) => {
    expect(isAtBottom(scrollTop, scrollHeight, clientHeight)).toBe(expected);
  });

  it.each([
    [40, 500, 400, 1000, 50],
    [40, 500, 600, 1000, 30],
    [40, 500, 0, 1000, 80],
    [40, 500, 1000, 1000, 20],
  ])('dragging from %d%% at y=%d to y=%d in a %dpx window gives %d%%', (start, fromY, toY, height, expected) => {
    expect(draggedHeightShare(start, fromY, toY, height)).toBe(expected);
  });
});
