import { describe, expect, it } from 'vitest';
import { LANGUAGES, loadTable, type LanguageCode } from './languages';
import { de } from './locales/de';
import { en } from './locales/en';
import { es } from './locales/es';
import { fr } from './locales/fr';
import { hi } from './locales/hi';
import { nl } from './locales/nl';
import { pl } from './locales/pl';
import { pt } from './locales/pt';
import { ru } from './locales/ru';
import { translate } from './translate';
import type { TranslationTable } from './types';
import { ERROR_ACTION_LABELS, ERROR_RULES, EXPLAINED_RULES, RECOVERY_STEPS } from '../errors/classifyError';
import { BLOCKER_TEXT_KEYS } from '../screens/home/launchFlow';

// Every text of a table under its dotted key.
function leaves(table: TranslationTable, prefix = ''): Map<string, unknown> {
  const found = new Map<string, unknown>();
  for (const [name, value] of Object.entries(table)) {
    const key = prefix ? `${prefix}.${name}` : name;
    if (typeof value === 'object' && value !== null) {
      for (const [inner, text] of leaves(value, key)) found.set(inner, text);
    } else {
      found.set(key, value);
    }
  }
  return found;
}

function placeholders(text: string): string[] {
  return [...text.matchAll(/\{\{([^{}]*)\}\}/g)].map((match) => match[1]).sort();
}

// Texts that only the English table carries; the other languages show the
// English text for them, and hold the three NeoForge labels at the top instead.
const ENGLISH_ONLY = [
  'home.downloadFailed',
  'mods.fabricUpdate',
  'mods.checkForUpdates',
  'mods.checkingUpdates',
  'mods.upToDate',
  'mods.updatesAvailable',
  'mods.updateFabric',
  'mods.updatingFabric',
  'mods.fabricUpdated',
  'mods.updateFailed',
  'profiles.neoforge',
  'profiles.neoforgeBeta',
  'profiles.neoforgeNoHud',
  'settings.downloadSettings',
  'settings.downloadConcurrency',
  'settings.concurrentDownloads',
  'settings.downloadConcurrencyHint',
  'settings.launcher',
  'settings.hide3dViewer',
  'settings.hide3dViewerDescription',
  'settings.javaArgs',
  'settings.javaArgsDesc',
  'settings.javaArgsSave',
  'settings.javaArgsSaved',
  'settings.javaArgsErrorMustStartWithDash',
  'settings.javaArgsErrorBlocked',
];
// Every key the error panel, its compact and inline forms, the Partners
// screen's refused join and the mod manager's failure toasts may look up.
const ERROR_PANEL_KEYS = [
  ...[...ERROR_RULES, ...Object.values(EXPLAINED_RULES)].flatMap((rule) =>
    // A direct message is its own title; only its suggestion is a key.
    rule.category === 'validation' ? [rule.suggestion] : [rule.title, rule.message, rule.suggestion].filter(Boolean),
  ),
  'errors.unknown.title',
  'errors.unknown.message',
  'errors.unknown.suggestion',
  ...RECOVERY_STEPS,
  ...Object.values(ERROR_ACTION_LABELS),
  ...Object.values(BLOCKER_TEXT_KEYS),
  'errors.dependencyFailed',
  'errors.recoveryTitle',
  'errors.tryAgain',
  'errors.openSettings',
  'errors.joinDiscord',
];
const TOP_LEVEL_NEOFORGE = ['neoforge', 'neoforgeBeta', 'neoforgeNoHud'];

const NAMESPACE_SIZES: Record<string, number> = {
  common: 13,
  nav: 5,
  topbar: 4,
  footer: 3,
  home: 42,
  profiles: 101,
  accounts: 64,
  settings: 77,
  presets: 10,
  languages: 9,
  java: 14,
  setup: 42,
  mods: 53,
  partners: 3,
  errors: 114,
};

const englishLeaves = leaves(en);

describe('English table', () => {
  it('holds 554 texts in the fifteen namespaces', () => {
    expect(englishLeaves.size).toBe(554);
    expect(Object.keys(en)).toEqual(Object.keys(NAMESPACE_SIZES));
    for (const [namespace, size] of Object.entries(NAMESPACE_SIZES)) {
      expect(leaves((en as TranslationTable)[namespace] as TranslationTable).size, namespace).toBe(size);
    }
  });

  it('holds every English-only key', () => {
    for (const key of ENGLISH_ONLY) expect(englishLeaves.has(key), key).toBe(true);
  });

  it('names each language by its own name', () => {
    for (const language of LANGUAGES) expect(englishLeaves.get(`languages.${language.code}`)).toBe(language.name);
  });
});

const TRANSLATED: LanguageCode[] = ['es', 'fr', 'de', 'pt', 'nl', 'hi', 'ru', 'pl'];

const TABLES: Record<LanguageCode, TranslationTable> = { en, es, fr, de, pt, nl, hi, ru, pl };

describe.each(TRANSLATED)('%s table', (code) => {
  const table = TABLES[code];
  const tableLeaves = leaves(table);

  it('holds the English keys less the English-only ones, plus the NeoForge labels at the top', () => {
    const expected = [...englishLeaves.keys()].filter((key) => !ENGLISH_ONLY.includes(key)).concat(TOP_LEVEL_NEOFORGE);
    expect([...tableLeaves.keys()].sort()).toEqual(expected.sort());
    expect(tableLeaves.size).toBe(531);
  });

  it('has a non-empty text for every key', () => {
    for (const [key, text] of tableLeaves) {
      expect(typeof text, key).toBe('string');
      expect((text as string).trim(), key).not.toBe('');
    }
  });

  it('keeps the placeholders of the English texts', () => {
    for (const [key, text] of tableLeaves) {
      const english = englishLeaves.get(key) ?? englishLeaves.get(`profiles.${key}`);
      expect(placeholders(text as string), key).toEqual(placeholders(english as string));
    }
  });

  it('names each language by its own name', () => {
    for (const language of LANGUAGES) expect(tableLeaves.get(`languages.${language.code}`)).toBe(language.name);
  });

  // The error panel explains a failed launch in the player's language: each
  // of its texts must be in this table itself, not borrowed from English.
  it('holds every text the error panel, the refused join and the failure toasts can show', () => {
    for (const key of ERROR_PANEL_KEYS) {
      expect(englishLeaves.has(key), `English ${key}`).toBe(true);
      expect(typeof tableLeaves.get(key), key).toBe('string');
    }
  });

  it('shows a text, never a raw key, for every English key', () => {
    for (const key of englishLeaves.keys()) expect(translate(table, key), key).not.toBe(key);
  });
});

describe('all tables', () => {
  it('write placeholders only in the double-brace form', () => {
    for (const language of LANGUAGES) {
      for (const [key, text] of leaves(TABLES[language.code])) {
        const stripped = (text as string).replace(/\{\{[A-Za-z]+\}\}/g, '');
        expect(stripped, `${language.code} ${key}`).not.toMatch(/[{}]/);
      }
    }
  });
});

describe('loadTable', () => {
  it.each(LANGUAGES.map((language) => language.code))('fetches the %s table the page will show', async (code) => {
    expect(await loadTable(code)).toBe(TABLES[code]);
  });
});
