import { describe, expect, it } from 'vitest';
import { createPageLog, formatLogMessage } from './pageLog';

describe('formatLogMessage', () => {
  const cases: Array<[string, unknown[], string]> = [
    ['plain', [], 'plain'],
    ['Loaded', [3, 'profiles'], 'Loaded 3 profiles'],
    ['Values:', [null, undefined, true], 'Values: null undefined true'],
    ['Object:', [{ id: 'p1', memory: 4096 }], 'Object: {"id":"p1","memory":4096}'],
    ['List:', [[1, 'a']], 'List: [1,"a"]'],
  ];
  it.each(cases)('%s %j', (message, values, expected) => {
    expect(formatLogMessage(message, values)).toBe(expected);
  });

  it('falls back to the plain text of objects that cannot be serialised', () => {
    const loop: Record<string, unknown> = {};
    loop.self = loop;
    expect(formatLogMessage('Loop:', [loop])).toBe('Loop: [object Object]');
  });
});

describe('createPageLog', () => {
  it('sends each level with its number, the message and the location', async () => {
    const sent: Array<[string, unknown]> = [];
    const log = createPageLog(async (name, args) => {
      sent.push([name, args]);
      return null;
    }, 'Settings');
    log.trace('t');
    log.debug('d', 1);
    log.info('i');
    log.warn('w');
    log.error('Failed:', 'boom');
    expect(sent).toEqual([
      ['plugin:log|log', { level: 1, message: 't', location: 'Settings' }],
      ['plugin:log|log', { level: 2, message: 'd 1', location: 'Settings' }],
      ['plugin:log|log', { level: 3, message: 'i', location: 'Settings' }],
      ['plugin:log|log', { level: 4, message: 'w', location: 'Settings' }],
      ['plugin:log|log', { level: 5, message: 'Failed: boom', location: 'Settings' }],
    ]);
  });
});
