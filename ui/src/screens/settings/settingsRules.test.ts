import { describe, expect, it } from 'vitest';
import type { JavaInstallation } from '../../lib/types';
import {
  checkJvmArgs,
  javaOptions,
  javaSummary,
  memoryLabelPosition,
  memoryScaleLabels,
  memorySliderMax,
  pathFileName,
  type JavaRuntimes,
} from './settingsRules';

describe('memory slider scale', () => {
  it.each([
    { total: 16384, max: 16384, labels: [1, 4, 8, 12, 16] },
    // 16 sits too close to 18 and is dropped.
    { total: 18432, max: 18432, labels: [1, 8, 18] },
    { total: 8192, max: 8192, labels: [1, 2, 4, 6, 8] },
    { total: 2048, max: 2048, labels: [1, 2] },
    { total: 1500, max: 2048, labels: [1, 2] },
    // Memory that is not a whole number of GiB is rounded down.
    { total: 16000, max: 15360, labels: [1, 4, 8, 12, 15] },
    { total: 65536, max: 65536, labels: [1, 16, 32, 48, 64] },
    { total: 262144, max: 262144, labels: [1, 64, 128, 192, 256] },
  ])('$total MiB of memory gives a top of $max and labels $labels', ({ total, max, labels }) => {
    expect(memorySliderMax(total)).toBe(max);
    expect(memoryScaleLabels(max)).toEqual(labels);
  });

  it('places labels by their share of the slider', () => {
    expect(memoryLabelPosition(1, 16384)).toBe(0);
    expect(memoryLabelPosition(16, 16384)).toBe(1);
    expect(memoryLabelPosition(8, 16384)).toBeCloseTo(7 / 15);
  });
});

describe('extra JVM arguments', () => {
  it.each([
    { text: '   -Xss2M    -XX:+UseG1GC  ', expected: { ok: true, text: '-Xss2M -XX:+UseG1GC' } },
    { text: '', expected: { ok: true, text: '' } },
    { text: ' \n\t ', expected: { ok: true, text: '' } },
    { text: '-Xss2M Xmx4G -jar', expected: { ok: false, key: 'settings.javaArgsErrorMustStartWithDash', arg: 'Xmx4G' } },
    { text: '-Xss2M -JAR x.jar', expected: { ok: false, key: 'settings.javaArgsErrorBlocked', arg: '-JAR' } },
    { text: '-cp', expected: { ok: false, key: 'settings.javaArgsErrorBlocked', arg: '-cp' } },
    { text: '-Classpath', expected: { ok: false, key: 'settings.javaArgsErrorBlocked', arg: '-Classpath' } },
    // Only the exact flags collide with the launch command.
    { text: '-cpfoo -jarx', expected: { ok: true, text: '-cpfoo -jarx' } },
  ])('"$text"', ({ text, expected }) => {
    expect(checkJvmArgs(text)).toEqual(expected);
  });
});

describe('Java choice', () => {
  const system: JavaInstallation = { path: '/usr/bin/java', version: '17.0.15', majorVersion: 17, vendor: 'Debian', displayName: 'Java 17 (Debian)' };
  const onPath: JavaInstallation = { path: 'java', version: '17.0.15', majorVersion: 17, vendor: 'Debian', displayName: 'java' };
  const main: JavaInstallation = { path: '/data/java/main/bin/java', version: '21.0.5', majorVersion: 21, vendor: 'Temurin', displayName: 'Bundled Java 27 JRE (Temurin)' };
  const java8: JavaInstallation = { path: '/data/java/8/bin/java', version: '8', majorVersion: 8, vendor: 'Temurin', displayName: 'Bundled Java 8 JRE (Temurin)' };

  function runtimes(overrides: Partial<JavaRuntimes> = {}): JavaRuntimes {
    return {
      installations: [system, onPath],
      bundledJavaPath: null,
      bundledJavaInfo: null,
      bundledJava8Path: null,
      bundledNeoForgeJdkPath: null,
      bundledNeoForgeJdk21Path: null,
      ...overrides,
    };
  }
  const withMain = runtimes({
    installations: [main, java8, system],
    bundledJavaPath: main.path,
    bundledJavaInfo: { installed: true, path: main.path, version: '21.0.5', majorVersion: 21 },
    bundledJava8Path: java8.path,
  });

  it('lists auto first, leaves the main runtime out, marks managed runtimes and adds a custom path last', () => {
    expect(javaOptions('/opt/jdk/bin/java', withMain, 'System Java (Auto-detected)')).toEqual([
      { value: 'auto', label: 'Bundled Java 21 JRE (Temurin)', managed: true, recommended: true },
      { value: java8.path, label: java8.displayName, managed: true, recommended: false },
      { value: system.path, label: system.displayName, managed: false, recommended: false },
      { value: '/opt/jdk/bin/java', label: 'Custom: java', managed: false, recommended: false },
    ]);
    expect(javaOptions('auto', runtimes(), 'System Java (Auto-detected)')[0]).toEqual({
      value: 'auto',
      label: 'System Java (Auto-detected)',
      managed: false,
      recommended: false,
    });
  });

  it('names the main runtime 25 when its status is unknown but installed is reported without a version', () => {
    const unknown = runtimes({
      bundledJavaPath: main.path,
      bundledJavaInfo: { installed: true, version: '', majorVersion: undefined as unknown as number },
    });
    expect(javaOptions('auto', unknown, 'x')[0].label).toBe('Bundled Java 25 JRE (Temurin)');
  });

  it('names the main runtime in the box as in the list when another managed runtime is listed first', () => {
    const java8First = { ...withMain, installations: [java8, main, system] };
    expect(javaOptions('auto', java8First, 'x')[0].label).toBe('Bundled Java 21 JRE (Temurin)');
    expect(javaSummary('auto', java8First, main)).toMatchObject({ title: 'Bundled Java 21.0.5' });
  });

  // The system's 25 is listed first, but the launch takes 17 from the search path.
  const newest: JavaInstallation = { path: '/usr/lib/jvm/jdk-25/bin/java', version: '25.0.3', majorVersion: 25, vendor: 'OpenJDK', displayName: 'OpenJDK 25.0.3' };
  const systemFirst = runtimes({ installations: [newest, onPath] });

  it.each([
    { javaPath: 'auto', setup: 'main', auto: main, expected: { kind: 'installation', tone: 'green', title: 'Bundled Java 21.0.5', detail: { key: 'settings.bundledJavaManaged' } } },
    { javaPath: 'auto', setup: 'plain', auto: onPath, expected: { kind: 'installation', tone: 'yellow', title: 'System Java 17.0.15', detail: { key: 'settings.usingSystemJava' } } },
    { javaPath: 'auto', setup: 'newest listed first', auto: onPath, expected: { kind: 'installation', tone: 'yellow', title: 'System Java 17.0.15', detail: { key: 'settings.usingSystemJava' } } },
    // A launch that remembered the search path's Java before the main runtime came keeps it.
    { javaPath: 'auto', setup: 'main', auto: onPath, expected: { kind: 'installation', tone: 'yellow', title: 'System Java 17.0.15', detail: { key: 'settings.usingSystemJava' } } },
    { javaPath: 'auto', setup: 'plain', auto: { ...onPath, version: '', majorVersion: 0 }, expected: { kind: 'installation', tone: 'yellow', title: 'System Java java', detail: { key: 'settings.usingSystemJava' } } },
    { javaPath: 'auto', setup: 'plain', auto: null, expected: { kind: 'count', text: '2 Java installations detected' } },
    { javaPath: '/usr/bin/java', setup: 'plain', auto: onPath, expected: { kind: 'installation', tone: 'green', title: 'Debian Java 17.0.15', detail: { text: '/usr/bin/java' } } },
    { javaPath: 'java', setup: 'plain', auto: onPath, expected: { kind: 'installation', tone: 'green', title: 'Debian Java 17.0.15', detail: { text: 'System PATH' } } },
    { javaPath: 'C:\\jdk\\bin\\java.exe', setup: 'plain', auto: onPath, expected: { kind: 'custom', title: 'Custom: java.exe', path: 'C:\\jdk\\bin\\java.exe' } },
    { javaPath: 'auto', setup: 'none', auto: null, expected: { kind: 'count', text: '0 Java installations detected' } },
  ])('summary of $javaPath with $setup runtimes', ({ javaPath, setup, auto, expected }) => {
    const chosen =
      setup === 'main' ? withMain : setup === 'plain' ? runtimes() : setup === 'newest listed first' ? systemFirst : runtimes({ installations: [] });
    expect(javaSummary(javaPath, chosen, auto)).toEqual(expected);
  });

  it.each([
    ['/a/b/java', 'java'],
    ['C:\\a\\javaw.exe', 'javaw.exe'],
    ['/mixed\\dir/java', 'java'],
    ['java', 'java'],
  ])('file name of %s is %s', (path, name) => {
    expect(pathFileName(path)).toBe(name);
  });
});
