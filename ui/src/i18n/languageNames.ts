// Each language's own name for itself. Every table shows the language menu
// with these same names, so a user always finds their language.
export const LANGUAGE_NAMES = {
  en: 'English',
  es: 'Español',
  fr: 'Français',
  de: 'Deutsch',
  pt: 'Português',
  nl: 'Nederlands',
  hi: 'हिन्दी',
  ru: 'Русский',
  pl: 'Polski',
};
