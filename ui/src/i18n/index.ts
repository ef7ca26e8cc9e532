export { I18nProvider, useTranslation } from './I18nProvider';
export type { I18nContextValue, I18nProviderProps, TranslateFunction } from './I18nProvider';
export { LANGUAGES, LANGUAGE_STORAGE_KEY, detectLanguage, isLanguageCode } from './languages';
export type { Language, LanguageCode } from './languages';
export { translate } from './translate';
export type { TranslationTable, TranslationValues } from './types';
export type { LanguageUsageEvents } from './usageEvents';
