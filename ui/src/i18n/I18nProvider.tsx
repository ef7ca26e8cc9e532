import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import {
  detectLanguage,
  isLanguageCode,
  LANGUAGES,
  LANGUAGE_STORAGE_KEY,
  loadedTableFor,
  loadTable,
  type Language,
  type LanguageCode,
} from './languages';
import { translate } from './translate';
import type { TranslationTable, TranslationValues } from './types';
import { languageUsageEvents, type LanguageUsageEvents } from './usageEvents';

export type TranslateFunction = (key: string, values?: TranslationValues) => string;

export interface I18nContextValue {
  language: LanguageCode;
  setLanguage: (code: LanguageCode) => void;
  t: TranslateFunction;
  languages: readonly Language[];
}

const I18nContext = createContext<I18nContextValue | null>(null);

function readStoredLanguage(): string | null {
  try {
    return window.localStorage.getItem(LANGUAGE_STORAGE_KEY);
  } catch {
    return null;
  }
}

function storeLanguage(code: LanguageCode): void {
  try {
    window.localStorage.setItem(LANGUAGE_STORAGE_KEY, code);
  } catch {
    // Without storage the choice lasts until the page reloads.
  }
}

function browserLanguage(): string | undefined {
  return typeof navigator === 'undefined' ? undefined : navigator.language;
}

// Where the tables come from: those already here, and a fetch of the others.
export interface TranslationTables {
  loaded: (code: LanguageCode) => TranslationTable | undefined;
  load: (code: LanguageCode) => Promise<TranslationTable>;
}

const PAGE_TABLES: TranslationTables = { loaded: loadedTableFor, load: loadTable };

// How long a table may take to arrive before the page gives up on it: the
// start language's then falls back to English, a chosen one is dropped.
export const TABLE_TIME_LIMIT_MS = 10_000;

export interface I18nProviderProps {
  children: ReactNode;
  // Where language changes are recorded; the page's usage-event client unless given.
  usageEvents?: LanguageUsageEvents;
  // The translation tables; the page's own unless given.
  tables?: TranslationTables;
}

interface ShownLanguage {
  language: LanguageCode;
  table: TranslationTable;
}

function withinTimeLimit(code: LanguageCode, table: Promise<TranslationTable>): Promise<TranslationTable> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const expired = new Promise<never>((_, reject) => {
    timer = setTimeout(
      () => reject(new Error(`the ${code} table did not arrive within ${TABLE_TIME_LIMIT_MS / 1000} s`)),
      TABLE_TIME_LIMIT_MS,
    );
  });
  return Promise.race([table, expired]).finally(() => clearTimeout(timer));
}

export function I18nProvider({ children, usageEvents, tables = PAGE_TABLES }: I18nProviderProps) {
  const [startLanguage] = useState<LanguageCode>(() => detectLanguage(readStoredLanguage(), browserLanguage()));
  // The language on screen with its table. A language whose table is not
  // here yet is fetched first: until the start language's table arrives
  // nothing is drawn (the splash stays), and a newly chosen language takes
  // over only once its texts are there.
  const [shown, setShown] = useState<ShownLanguage | null>(() => {
    const table = tables.loaded(startLanguage);
    return table ? { language: startLanguage, table } : null;
  });
  // Every choice (and the start) is numbered; only the latest one may change
  // the screen, whatever order the tables arrive in.
  const latestRequest = useRef(0);
  // The language the user asked for last: the one on screen, or one whose
  // table is on its way.
  const wanted = useRef<LanguageCode>(startLanguage);
  const events = usageEvents ?? languageUsageEvents();
  const language = shown?.language ?? startLanguage;
  const shownLanguage = useRef<LanguageCode>(language);
  shownLanguage.current = language;

  const show = useCallback(
    (code: LanguageCode, onShown: () => void, onFailed: (error: unknown) => void) => {
      const request = ++latestRequest.current;
      wanted.current = code;
      withinTimeLimit(code, tables.load(code)).then(
        (table) => {
          // A later choice wins over one whose table arrived late.
          if (request !== latestRequest.current) return;
          setShown({ language: code, table });
          onShown();
        },
        (error) => {
          if (request !== latestRequest.current) return;
          wanted.current = shownLanguage.current;
          onFailed(error);
        },
      );
    },
    [tables],
  );

  useEffect(() => {
    if (shown) return;
    show(
      startLanguage,
      () => {},
      (error) => {
        console.error(`Failed to load the ${startLanguage} translations, showing English:`, error);
        show('en', () => {}, () => {});
      },
    );
    // Only the start language is fetched here; later choices go through setLanguage.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The usage-event client learns the language at start and after every change.
  useEffect(() => {
    events.setLanguage(language);
  }, [events, language]);

  const setLanguage = useCallback(
    (code: LanguageCode) => {
      if (!isLanguageCode(code) || code === wanted.current) return;
      if (code === language) {
        // Back to the language on screen before another one's table came:
        // that choice is dropped and nothing else changes.
        latestRequest.current++;
        wanted.current = code;
        return;
      }
      const change = () => {
        events.track('language_change', { fromLanguage: language, toLanguage: code });
        events.setLanguage(code);
        storeLanguage(code);
      };
      const table = tables.loaded(code);
      if (table) {
        latestRequest.current++;
        wanted.current = code;
        change();
        setShown({ language: code, table });
        return;
      }
      show(code, change, (error) => console.error(`Failed to load the ${code} translations:`, error));
    },
    [events, language, show, tables],
  );

  const table = shown?.table;
  const t = useCallback<TranslateFunction>((key, values) => (table ? translate(table, key, values) : key), [table]);

  const value = useMemo<I18nContextValue>(() => ({ language, setLanguage, t, languages: LANGUAGES }), [language, setLanguage, t]);

  if (!shown) return null;
  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}

export function useTranslation(): I18nContextValue {
  const context = useContext(I18nContext);
  if (!context) throw new Error('useTranslation must be used within an I18nProvider');
  return context;
}
