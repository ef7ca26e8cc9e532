import { en } from './locales/en';
import type { TranslationTable } from './types';
import { LANGUAGE_NAMES } from './languageNames';

export type LanguageCode = 'en' | 'es' | 'fr' | 'de' | 'pt' | 'nl' | 'hi' | 'ru' | 'pl';

export interface Language {
  code: LanguageCode;
  // The language's own name for itself.
  name: string;
  flag: string;
}

// The languages in the order of the language menu.
export const LANGUAGES: readonly Language[] = [
  { code: 'en', name: LANGUAGE_NAMES.en, flag: '🇺🇸' },
  { code: 'es', name: LANGUAGE_NAMES.es, flag: '🇪🇸' },
  { code: 'fr', name: LANGUAGE_NAMES.fr, flag: '🇫🇷' },
  { code: 'de', name: LANGUAGE_NAMES.de, flag: '🇩🇪' },
  { code: 'pt', name: LANGUAGE_NAMES.pt, flag: '🇧🇷' },
  { code: 'nl', name: LANGUAGE_NAMES.nl, flag: '🇳🇱' },
  { code: 'hi', name: LANGUAGE_NAMES.hi, flag: '🇮🇳' },
  { code: 'ru', name: LANGUAGE_NAMES.ru, flag: '🇷🇺' },
  { code: 'pl', name: LANGUAGE_NAMES.pl, flag: '🇵🇱' },
];

export const DEFAULT_LANGUAGE: LanguageCode = 'en';

// Local-storage key of the user's language choice.
export const LANGUAGE_STORAGE_KEY = 'orvalis-language';

export function isLanguageCode(value: unknown): value is LanguageCode {
  return typeof value === 'string' && LANGUAGES.some((language) => language.code === value);
}

// English comes with the page's entry script (most users start in it and it
// is the first-run language); every other table is a script of its own,
// fetched the first time the page needs it, so the start does not parse
// eight tables nobody reads.
const TABLE_SCRIPTS: Record<Exclude<LanguageCode, 'en'>, () => Promise<TranslationTable>> = {
  es: () => import('./locales/es').then((module) => module.es),
  fr: () => import('./locales/fr').then((module) => module.fr),
  de: () => import('./locales/de').then((module) => module.de),
  pt: () => import('./locales/pt').then((module) => module.pt),
  nl: () => import('./locales/nl').then((module) => module.nl),
  hi: () => import('./locales/hi').then((module) => module.hi),
  ru: () => import('./locales/ru').then((module) => module.ru),
  pl: () => import('./locales/pl').then((module) => module.pl),
};

const loadedTables = new Map<LanguageCode, TranslationTable>([['en', en]]);
const pendingTables = new Map<LanguageCode, Promise<TranslationTable>>();

// The table of a language when it is already here, else undefined.
export function loadedTableFor(code: LanguageCode): TranslationTable | undefined {
  return loadedTables.get(code);
}

// The table of a language, fetching its script once; a failed fetch is
// forgotten so that the next call tries again.
export function loadTable(code: LanguageCode): Promise<TranslationTable> {
  const loaded = loadedTables.get(code);
  if (loaded) return Promise.resolve(loaded);
  let pending = pendingTables.get(code);
  if (!pending) {
    pending = TABLE_SCRIPTS[code as Exclude<LanguageCode, 'en'>]()
      .then((table) => {
        loadedTables.set(code, table);
        return table;
      })
      .finally(() => pendingTables.delete(code));
    pendingTables.set(code, pending);
  }
  return pending;
}

// The language the page starts in: the stored choice, else the browser's
// language without its region ("pt-BR" gives "pt"), else English.
export function detectLanguage(stored: string | null | undefined, browserLanguage: string | null | undefined): LanguageCode {
  if (isLanguageCode(stored)) return stored;
  const base = (browserLanguage ?? '').split('-')[0];
  if (isLanguageCode(base)) return base;
  return DEFAULT_LANGUAGE;
}
