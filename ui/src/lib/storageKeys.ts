// Every key the page keeps in the web view's local or session storage.

export const STORAGE_KEYS = {
  // local: the chosen language code
  language: 'orvalis-language',
  // local: "1" once the page has started once
  launched: 'orvalis-launched',
  // local: the last application version seen
  appVersion: 'orvalis-app-version',
  // local: unsent usage events (a JSON list of at most 500)
  analyticsBuffer: 'orvalis-analytics-buffer',
  // session: the usage-event session id
  analyticsSession: 'orvalis-analytics-session',
  // local: "true" when the low-resource warning before a launch is turned off
  resourceWarningDismissed: 'ov_resource_warning_dismissed',
} as const;

// Local keys that clearing all data removes; apart from the language,
// nothing in the page writes them.
export const CLEARED_LOCAL_KEYS = [
  'orvalis-language',
  'orvalis-settings',
  'orvalis-profiles',
  'orvalis-accounts',
  'orvalis-servers',
  'orvalis-mods',
] as const;
