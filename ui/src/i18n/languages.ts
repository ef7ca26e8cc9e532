import { de } from './locales/de';
import { en } from './locales/en';
import { es } from './locales/es';
import { fr } from './locales/fr';
import { hi } from './locales/hi';
import { nl } from './locales/nl';
import { pl } from './locales/pl';
import { pt } from './locales/pt';
import { ru } from './locales/ru';
import type { TranslationTable } from './types';
import { LANGUAGE_NAMES } from './languageNames';

export type LanguageCode = 'en' | 'es' | 'fr' | 'de' | 'pt' | 'nl' | 'hi' | 'ru' | 'pl';

export interface Language {
  code: LanguageCode;
  // The language's own name for itself.
  name: string;
  flag: string;
  locale: TranslationTable;
}

// The languages in the order of the language menu.
export const LANGUAGES: readonly Language[] = [
  { code: 'en', name: LANGUAGE_NAMES.en, flag: '🇺🇸', locale: en },
  { code: 'es', name: LANGUAGE_NAMES.es, flag: '🇪🇸', locale: es },
  { code: 'fr', name: LANGUAGE_NAMES.fr, flag: '🇫🇷', locale: fr },
  { code: 'de', name: LANGUAGE_NAMES.de, flag: '🇩🇪', locale: de },
  { code: 'pt', name: LANGUAGE_NAMES.pt, flag: '🇧🇷', locale: pt },
  { code: 'nl', name: LANGUAGE_NAMES.nl, flag: '🇳🇱', locale: nl },
  { code: 'hi', name: LANGUAGE_NAMES.hi, flag: '🇮🇳', locale: hi },
  { code: 'ru', name: LANGUAGE_NAMES.ru, flag: '🇷🇺', locale: ru },
  { code: 'pl', name: LANGUAGE_NAMES.pl, flag: '🇵🇱', locale: pl },
];

export const DEFAULT_LANGUAGE: LanguageCode = 'en';

// Local-storage key of the user's language choice.
export const LANGUAGE_STORAGE_KEY = 'orvalis-language';

export function isLanguageCode(value: unknown): value is LanguageCode {
  return typeof value === 'string' && LANGUAGES.some((language) => language.code === value);
}

export function tableFor(code: LanguageCode): TranslationTable {
  return LANGUAGES.find((language) => language.code === code)?.locale ?? en;
}

// The language the page starts in: the stored choice, else the browser's
// language without its region ("pt-BR" gives "pt"), else English.
export function detectLanguage(stored: string | null | undefined, browserLanguage: string | null | undefined): LanguageCode {
  if (isLanguageCode(stored)) return stored;
  const base = (browserLanguage ?? '').split('-')[0];
  if (isLanguageCode(base)) return base;
  return DEFAULT_LANGUAGE;
}
