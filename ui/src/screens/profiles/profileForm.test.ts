import { describe, expect, it } from 'vitest';
import type { ManifestVersion } from '../../lib/types';
import {
  formProblem,
  listedVersions,
  memoryLabel,
  memoryScale,
  newProfileForm,
  profileData,
  sanitizeProfileName,
  javaProblem,
  pickVersionEntry,
  stagesPreset,
  versionEntryValue,
  withVersion,
} from './profileForm';

const release = (id: string): ManifestVersion => ({ id, type: 'release' });
const snapshot = (id: string): ManifestVersion => ({ id, type: 'snapshot' });

describe('profile name field', () => {
  it.each([
    ['My Profile!', 'MyProfile'],
    ['pack-1.2_final', 'pack-1.2_final'],
    ['name...', 'name.'],
    ['a..b', 'a..b'],
    ['ünï/cödé\\..', 'ncd.'],
    ['x'.repeat(60), 'x'.repeat(50)],
  ])('keeps "%s" as "%s"', (typed, kept) => {
    expect(sanitizeProfileName(typed)).toBe(kept);
  });

  it.each([
    ['', 'Please enter a profile name.'],
    ['   ', 'Please enter a profile name.'],
    ['name..', 'Profile name cannot end with ..'],
    ['name.', null],
  ])('"%s" before saving: %s', (name, problem) => {
    const form = newProfileForm({ profileCount: 1, settings: null, listed: [] });
    expect(formProblem({ ...form, name })).toBe(problem);
  });
});

describe('version list', () => {
  it('offers releases from 1.6.1 on, snapshots only when asked', () => {
    const manifest = [release('1.21.4'), snapshot('24w14a'), snapshot('1.21-pre1'), release('1.6.1'), release('1.6'), release('1.5.2'), release('26.1.2')];
    expect(listedVersions(manifest, false).map((v) => v.id)).toEqual(['1.21.4', '1.6.1', '26.1.2']);
    expect(listedVersions(manifest, true).map((v) => v.id)).toEqual(['1.21.4', '1.21-pre1', '1.6.1', '26.1.2']);
  });
});

describe('a new profile', () => {
  it.each([
    ['no version list yet', [], 0, '26.1.2', '26-1-2', 'fabric', 'visual'],
    ['the newest supported version listed', [release('1.21.4'), release('26.1.2')], 0, '26.1.2', '26-1-2', 'fabric', 'visual'],
    ['the list without it: its newest release', [snapshot('1.22-pre1'), release('1.21.4'), release('1.20.1')], 0, '1.21.4', '1-21-4', 'fabric', 'visual'],
    ['only unsupported versions listed: no mods', [release('1.20.1')], 0, '1.20.1', '1-20-1', 'vanilla', 'none'],
    ['not the first profile: no name', [release('26.1.2')], 2, '26.1.2', '', 'fabric', 'visual'],
  ])('%s', (_, listed, count, version, name, loader, preset) => {
    const form = newProfileForm({ profileCount: count, settings: null, listed });
    expect([form.version, form.name, form.memory, form.javaPath, form.modLoader, form.modPreset, form.accountId]).toEqual([
      version,
      name,
      3072,
      'auto',
      loader,
      preset,
      'default',
    ]);
    expect(form.importMinecraftSettings).toBe(true);
  });

  it('takes memory and Java from the settings, and sends the active account as none', () => {
    const form = newProfileForm({ profileCount: 0, settings: { defaultMemory: 6144, javaPath: '/opt/java/bin/java' }, listed: [] });
    expect(profileData({ ...form, name: ' 26-1-2 ' })).toEqual({
      name: '26-1-2',
      accountId: '',
      version: '26.1.2',
      javaPath: '/opt/java/bin/java',
      memory: 6144,
      modLoader: 'fabric',
      modPreset: 'visual',
    });
  });

  it('renames itself after a picked version until the user names it', () => {
    const form = newProfileForm({ profileCount: 0, settings: null, listed: [] });
    const picked = withVersion(form, '1.21.4');
    expect(picked.name).toBe('1-21-4');
    expect(withVersion({ ...picked, name: '' }, '1.20.1').name).toBe('1-20-1');
    expect(withVersion({ ...picked, name: 'Survival' }, '1.20.1')).toMatchObject({ name: 'Survival', version: '1.20.1' });
  });
});

describe('memory slider', () => {
  it.each([
    [2048, [1, 2], 2],
    [4096, [1, 2, 3, 4], 2],
    [8192, [1, 2, 4, 6, 8], null],
    [16384, [1, 4, 8, 12, 16], null],
    [17408, [1, 4, 8, 12, 17], null],
    [131072, [1, 32, 64, 96, 128], null],
  ])('%i MiB of memory gives the ticks %j', (total, ticks, recommendedGb) => {
    const scale = memoryScale(total);
    expect(scale.ticks.map((tick) => tick.gb)).toEqual(ticks);
    expect(scale.ticks.filter((tick) => tick.recommended).map((tick) => tick.gb)).toEqual(recommendedGb ? [recommendedGb] : []);
    expect(scale.ticks[0].at).toBe(0);
    expect(scale.ticks[scale.ticks.length - 1].at).toBe(1);
  });

  it('caps the slider at whole gigabytes of the machine, at least 2 GB', () => {
    expect(memoryScale(8000).maxMb).toBe(7168);
    expect(memoryScale(1000).maxMb).toBe(2048);
  });

  it.each([
    [3072, '3.0GB'],
    [1536, '1.5GB'],
  ])('%i MiB reads %s', (mb, text) => {
    expect(memoryLabel(mb)).toBe(text);
  });
});

describe('picking a version entry', () => {
  const none = { java8: null, jdk25: null, jdk21: null };
  const managed = { java8: '/rt/java8/bin/java', jdk25: '/rt/jdk25/bin/java', jdk21: '/rt/jdk21/bin/java' };
  const start = { ...newProfileForm({ profileCount: 0, settings: null, listed: [] }), javaPath: '/usr/bin/java' };
  it.each([
    ['a supported version', start, '1.21.4', none, { version: '1.21.4', modLoader: 'fabric', modPreset: 'visual', javaPath: '/usr/bin/java', name: '1-21-4' }, null],
    ['an unsupported version', start, '1.20.1', none, { version: '1.20.1', modLoader: 'vanilla', modPreset: 'none', javaPath: '/usr/bin/java', name: '1-20-1' }, null],
    ['Forge without Java 8', start, '1.8.9-forge-beta', none, { version: '1.8.9', modLoader: 'forge', modPreset: 'none', javaPath: 'auto', name: '1-8-9-forge' }, 'java8'],
    ['Forge with Java 8', start, '1.8.9-forge-beta', managed, { javaPath: '/rt/java8/bin/java' }, null],
    ['NeoForge on a year version', start, '26.1.2-neoforge', managed, { version: '26.1.2', modLoader: 'neoforge', javaPath: '/rt/jdk25/bin/java', name: '26-1-2-neoforge' }, null],
    ['NeoForge on 1.21.4 without its JDK', start, '1.21.4-neoforge', none, { version: '1.21.4', modLoader: 'neoforge', javaPath: 'auto' }, 'jdk21'],
    ['a named profile keeps its name', { ...start, name: 'Survival' }, '1.21.4-neoforge', managed, { name: 'Survival' }, null],
    ['leaving Forge returns Java to auto', { ...start, version: '1.8.9', modLoader: 'forge' as const, javaPath: '/rt/java8/bin/java', name: '1-8-9-forge' }, '1.21.4', managed, { javaPath: 'auto', name: '1-8-9-forge' }, null],
  ])('%s', (_case, form, value, java, expected, download) => {
    const picked = pickVersionEntry(form, value, java);
    expect(picked.form).toMatchObject(expected);
    expect(picked.download).toBe(download);
    expect(versionEntryValue(picked.form)).toBe(value);
  });
});

describe('checks and staging of a save', () => {
  const form = { ...newProfileForm({ profileCount: 1, settings: null, listed: [] }), name: 'p', version: '1.21.4' };
  const installs = [
    { path: '/j/8', majorVersion: 8, version: '1.8.0', vendor: '', displayName: 'Java 8' },
    { path: '/j/21', majorVersion: 21, version: '21', vendor: '', displayName: 'Java 21' },
  ];
  it.each([
    ['auto', null],
    ['/j/21', null],
    ['/picked/by/hand/java', null],
    ['/j/8', 'Incompatible Java version. Minecraft 1.21.4 requires Java 21+, but Java 8 is selected.'],
  ])('Java path %s', (javaPath, problem) => {
    expect(javaProblem({ ...form, javaPath }, installs)).toBe(problem);
  });

  const stored = { id: 'p', name: 'p', accountId: '', version: '1.21.4', javaPath: 'auto', memory: 2048, createdAt: '', modLoader: 'fabric', modPreset: 'visual' };
  it.each([
    ['a new profile with a preset', {}, null, true],
    ['a new vanilla profile', { modLoader: 'vanilla' as const, modPreset: 'none' }, null, false],
    ['a new profile without a preset', { modPreset: 'none' }, null, false],
    ['an edit of the memory only', { memory: 8192 }, stored, false],
    ['an edit of the version', { version: '1.21.1' }, stored, true],
    ['an edit of the preset', { modPreset: 'performance' }, stored, true],
    ['a Forge profile', { modLoader: 'forge' as const, modPreset: 'visual' }, null, false],
  ])('%s stages its preset: %s', (_case, change, editing, staged) => {
    expect(stagesPreset({ ...form, modLoader: 'fabric', modPreset: 'visual', ...change }, editing)).toBe(staged);
  });
});
