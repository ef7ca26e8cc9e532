import { describe, expect, it } from 'vitest';
import { callerLocation, createPageLog, formatLogMessage } from './pageLog';

describe('formatLogMessage', () => {
  const cases: Array<[string, unknown[], string]> = [
    ['plain', [], 'plain'],
    ['Loaded', [3, 'profiles'], 'Loaded 3 profiles'],
    ['Values:', [null, undefined, true], 'Values: null undefined true'],
    ['Object:', [{ id: 'p1', memory: 4096 }], 'Object: {"id":"p1","memory":4096}'],
    ['List:', [[1, 'a']], 'List: [1,"a"]'],
    ['Failed:', [new Error('Network error: Failed to fetch')], 'Failed: Error: Network error: Failed to fetch'],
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

describe('callerLocation', () => {
  it('names the file and line of the calling frame', () => {
    const v8 = [
      'Error',
      '    at write (http://localhost:3001/src/lib/pageLog.ts?t=1:50:20)',
      '    at Object.fetchProfiles (app://localhost/assets/profileStore.ts:42:9)',
    ].join('\n');
    expect(callerLocation(v8, 1)).toBe('profileStore.ts:42');
    expect(callerLocation('write@app://localhost/assets/index-abc.js:1:200\nrun@app://localhost/assets/index-abc.js:3:9', 1)).toBe('index-abc.js:3');
    expect(callerLocation('Error', 1)).toBeUndefined();
    expect(callerLocation(undefined, 1)).toBeUndefined();
  });

  it('tags lines with the caller when no location is given', async () => {
    const sent: Array<Record<string, unknown>> = [];
    const log = createPageLog(async (_name, args) => {
      sent.push(args as Record<string, unknown>);
      return null;
    });
    log.info('hello');
    expect(sent[0].location).toMatch(/^pageLog\.test\.ts:\d+$/);
  });
});
