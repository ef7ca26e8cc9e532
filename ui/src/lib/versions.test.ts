import { describe, expect, it } from 'vitest';
import {
  HUD_SUPPORTED_VERSIONS,
  NEOFORGE_VERSIONS,
  getRequiredJavaMajor,
  isHudSupported,
  isJavaCompatible,
  isNeoForgeSupported,
  supportsFabric,
} from './versions';

describe('version rules', () => {
  const required: Array<[string, number]> = [
    ['1.8.9', 8],
    ['1.16.5', 8],
    ['1.17.1', 16],
    ['1.18.2', 17],
    ['1.20.4', 17],
    ['1.20.5', 21],
    ['1.21.11', 21],
    ['26.1.2', 25],
    ['1.21.1-pre1', 21],
    ['abc', 8],
    ['2.0', 21],
  ];
  it.each(required)('%s needs Java %i', (version, major) => {
    expect(getRequiredJavaMajor(version)).toBe(major);
  });

  it('needs the exact Java before 1.9 and at least the required one after', () => {
    expect(isJavaCompatible({ majorVersion: 17 }, '1.8.9')).toBe(false);
    expect(isJavaCompatible({ majorVersion: 8 }, '1.8.9')).toBe(true);
    expect(isJavaCompatible({ majorVersion: 17 }, '1.18.2')).toBe(true);
    expect(isJavaCompatible({ majorVersion: 16 }, '1.18.2')).toBe(false);
  });

  const fabric: Array<[string, boolean]> = [
    ['1.13.2', false],
    ['1.14', true],
    ['26.1', true],
    ['1', false],
  ];
  it.each(fabric)('Fabric for %s: %s', (version, expected) => {
    expect(supportsFabric(version)).toBe(expected);
  });

  it('knows the HUD and NeoForge versions by exact text', () => {
    expect(HUD_SUPPORTED_VERSIONS[HUD_SUPPORTED_VERSIONS.length - 1]).toBe('26.1.2');
    expect([...NEOFORGE_VERSIONS]).toEqual([...HUD_SUPPORTED_VERSIONS].reverse());
    expect(isHudSupported('1.21.4')).toBe(true);
    expect(isHudSupported('1.21.4 ')).toBe(false);
    expect(isNeoForgeSupported('1.21.11')).toBe(true);
    expect(isNeoForgeSupported('1.20.1')).toBe(false);
  });
});
