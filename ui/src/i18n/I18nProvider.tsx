import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { detectLanguage, isLanguageCode, LANGUAGES, LANGUAGE_STORAGE_KEY, tableFor, type Language, type LanguageCode } from './languages';
import { translate } from './translate';
import type { TranslationValues } from './types';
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

export interface I18nProviderProps {
  children: ReactNode;
  // Where language changes are recorded; the page's usage-event client unless given.
  usageEvents?: LanguageUsageEvents;
}

export function I18nProvider({ children, usageEvents }: I18nProviderProps) {
  const [language, setLanguageState] = useState<LanguageCode>(() => detectLanguage(readStoredLanguage(), browserLanguage()));
  const events = usageEvents ?? languageUsageEvents();

  // The usage-event client learns the language at start and after every change.
  useEffect(() => {
    events.setLanguage(language);
  }, [events, language]);

  const setLanguage = useCallback(
    (code: LanguageCode) => {
      if (!isLanguageCode(code) || code === language) return;
      events.track('language_change', { fromLanguage: language, toLanguage: code });
      events.setLanguage(code);
      setLanguageState(code);
      storeLanguage(code);
    },
    [events, language],
  );

  const t = useCallback<TranslateFunction>((key, values) => translate(tableFor(language), key, values), [language]);

  const value = useMemo<I18nContextValue>(() => ({ language, setLanguage, t, languages: LANGUAGES }), [language, setLanguage, t]);

  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}

export function useTranslation(): I18nContextValue {
  const context = useContext(I18nContext);
  if (!context) throw new Error('useTranslation must be used within an I18nProvider');
  return context;
}
