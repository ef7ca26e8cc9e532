import { analytics } from '../lib/analytics';

// What the translations tell the usage-event client: the "language_change"
// event when the user picks another language, and the current language, which
// every usage event carries.
export interface LanguageUsageEvents {
  track(eventType: string, properties?: Record<string, unknown>): void;
  setLanguage(language: string): void;
}

// The page's own usage-event client, unless a caller (a test) gives another.
export function languageUsageEvents(): LanguageUsageEvents {
  return analytics;
}
