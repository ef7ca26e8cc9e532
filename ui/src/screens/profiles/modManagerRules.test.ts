import { describe, expect, it } from 'vitest';
import { en } from '../../i18n/locales/en';
import { translate } from '../../i18n/translate';
import {
  downloadsLabel,
  fileSizeLabel,
  installFailureToast,
  isShortText,
  manualBaseName,
  missingRequired,
  pickedFileName,
  untrackedFiles,
} from './modManagerRules';
import type { CustomModInfo } from './modStore';

describe('labels', () => {
  it.each([
    [0, '0'],
    [999, '999'],
    [1_000, '1.0K'],
    [45_650, '45.6K'],
    [1_000_000, '1.0M'],
    [12_345_678, '12.3M'],
  ])('%d downloads read %s', (downloads, label) => expect(downloadsLabel(downloads)).toBe(label));

  it.each([
    [512, '512 B'],
    [1_000, '1.0 KB'],
    [999_999, '1000.0 KB'],
    [2_500_000, '2.5 MB'],
  ])('%d bytes read %s', (bytes, label) => expect(fileSizeLabel(bytes)).toBe(label));
});

// The table of local file names the launcher's own tests read too: the
// name a picked file is checked under is the name the launcher records.
interface NodeFs {
  readFileSync(path: string, encoding: 'utf8'): string;
}
interface LocalJarNames {
  accepted: { file: string; name: string; slug: string }[];
}
const fsModule: string = 'node:fs';
const nodeFs = (await import(/* @vite-ignore */ fsModule)) as NodeFs;
const here = decodeURIComponent(new URL('.', import.meta.url).pathname);
const shared = JSON.parse(nodeFs.readFileSync(`${here}../../../../tests/unit/commands/mods/local_jar_names.json`, 'utf8')) as LocalJarNames;

describe('local files', () => {
  it.each([
    ['/home/u/Downloads/sodium-fabric-0.5.8+mc1.20.4.jar', 'sodium-fabric-0.5.8+mc1.20.4.jar'],
    ['C:\\Users\\u\\mods\\lithium-fabric-mc1.21.4-0.14.jar', 'lithium-fabric-mc1.21.4-0.14.jar'],
    ['/tmp/1.2.3.jar', '1.2.3.jar'],
    ['/tmp/My Cool Mod.jar', 'My Cool Mod.jar'],
    ['/tmp/Élan-1.0.jar', 'Élan-1.0.jar'],
  ])('%s is the file %s', (path, file) => expect(pickedFileName(path)).toBe(file));

  it('reads the table the launcher reads', () => expect(shared.accepted.length).toBeGreaterThan(0));

  it.each(shared.accepted.map(({ file, name }) => [file, name]))('%s is checked as %s, the name the launcher records', (file, name) => {
    expect(manualBaseName(file)).toBe(name);
    expect(manualBaseName(pickedFileName(`/home/u/Downloads/${file}`))).toBe(name);
  });
});

describe('installed tab', () => {
  const mod = (filename: string) => ({ slug: filename, name: filename, filename, version: '1', is_manual: false }) as CustomModInfo;
  it('lists as preset mods only files no tracked mod names, a disabled one included', () => {
    expect(untrackedFiles(['a.jar', 'hud.jar', 'old.jar.disabled'], [mod('a.jar'), mod('gone.jar')])).toEqual(['hud.jar', 'old.jar.disabled']);
  });

  it('counts the required dependencies not yet installed', () => {
    expect(
      missingRequired([
        { slug: 'fabric-api', name: 'Fabric API', is_required: true, is_already_installed: true },
        { slug: 'cloth', name: 'Cloth', is_required: true, is_already_installed: false },
        { slug: 'modmenu', name: 'Mod Menu', is_required: false, is_already_installed: false },
      ]),
    ).toBe(1);
  });
});

describe('install failure toasts', () => {
  const t = (key: string, values?: Record<string, string>) => translate(en, key, values);
  const digest = (c: string) => c.repeat(128);
  it.each([
    [
      'a dependency that arrived damaged',
      `Required dependency base-api could not be installed: Failed after 3 attempts: SHA512 mismatch: expected ${digest('a')}, got ${digest('b')}`,
      'Required dependency base-api could not be installed. The downloaded file was corrupted during transfer.',
    ],
    [
      'a dependency of a different size',
      'Required dependency base-api could not be installed: Size mismatch: expected 10 bytes, got 12 bytes (download took 0s)',
      'Required dependency base-api could not be installed. The downloaded file was corrupted during transfer.',
    ],
    [
      'a dependency without a version for this game keeps its short cause',
      'Required dependency base-api could not be installed: No compatible version found for base-api',
      'Required dependency base-api could not be installed. No compatible version found for base-api',
    ],
    [
      'a dependency the network failed',
      'Required dependency base-api could not be installed: Failed to connect to 127.0.0.1 port 9: Connection refused',
      'Required dependency base-api could not be installed. Could not connect to the download server.',
    ],
    [
      'a dependency the repository did not list because it was down',
      'Required dependency base-api could not be installed: Failed to fetch versions of base-api: HTTP 503 Service Unavailable',
      "Required dependency base-api could not be installed. Could not reach the mod repository to read the mod's versions.",
    ],
    [
      'a dependency named by its title',
      'Required dependency Base API could not be installed: Failed to fetch versions of base-api: HTTP 503 Service Unavailable',
      "Required dependency Base API could not be installed. Could not reach the mod repository to read the mod's versions.",
    ],
    [
      'a dependency that is there but whose own requirements the repository did not deliver',
      'Required dependency Base API could not be checked: Failed to fetch versions of base-api: HTTP 503 Service Unavailable',
      "Could not check which mods the required dependency Base API needs in turn. Could not reach the mod repository to read the mod's versions.",
    ],
    [
      'a dependency a captive portal answered for',
      'Required dependency P-base could not be installed: Failed to fetch project: the answer was a web page, not repository data',
      "Required dependency P-base could not be installed. Could not reach the mod repository to read the mod's versions.",
    ],
    [
      'a dependency the repository does not know',
      'Required dependency P-base could not be installed: Not found in the mod repository',
      'Required dependency P-base could not be installed. Not found in the mod repository',
    ],
    [
      'the mod itself while the repository limits the rate',
      'Failed to fetch versions of core-lib: HTTP 429 Too Many Requests',
      "Could not reach the mod repository to read the mod's versions.",
    ],
    [
      'the mod itself whose list was cut short',
      'Failed to fetch versions of core-lib: Failed to read response body: transfer closed with 900 bytes remaining to read',
      "Could not reach the mod repository to read the mod's versions.",
    ],
    ['a short failure of the mod itself', 'No compatible version found for core-lib', 'No compatible version found for core-lib'],
    [
      'a long failure of the mod itself',
      `Failed to download mod: SHA512 mismatch: expected ${digest('c')}, got ${digest('d')}`,
      'The downloaded file was corrupted during transfer.',
    ],
    ['a long failure nothing explains', `Failed to install: ${'x'.repeat(200)}`, 'An unexpected error occurred.'],
  ])('%s', (_case, message, toast) => {
    const shown = installFailureToast(message, t);
    expect(shown).toBe(toast);
    expect(isShortText(shown)).toBe(true);
  });
});
