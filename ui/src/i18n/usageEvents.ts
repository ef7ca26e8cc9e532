// What the translations tell the usage-event client: the "language_change"
// event when the user picks another language, and the current language, which
// every usage event carries.
export interface LanguageUsageEvents {
  track(eventType: string, properties?: Record<string, unknown>): void;
  setLanguage(language: string): void;
}

const ignoreUsageEvents: LanguageUsageEvents = {
  track() {},
  setLanguage() {},
};

let currentUsageEvents: LanguageUsageEvents = ignoreUsageEvents;

// The page's start connects its usage-event client here once; until then
// language changes are recorded nowhere.
export function connectLanguageUsageEvents(client: LanguageUsageEvents): void {
  currentUsageEvents = client;
}

export function languageUsageEvents(): LanguageUsageEvents {
  return currentUsageEvents;
}
