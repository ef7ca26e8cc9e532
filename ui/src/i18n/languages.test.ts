import { describe, expect, it } from 'vitest';
import { detectLanguage, LANGUAGES } from './languages';

describe('LANGUAGES', () => {
  it('lists the nine languages in menu order with their own names', () => {
    expect(LANGUAGES.map((language) => [language.code, language.name])).toEqual([
      ['en', 'English'],
      ['es', 'Español'],
      ['fr', 'Français'],
      ['de', 'Deutsch'],
      ['pt', 'Português'],
      ['nl', 'Nederlands'],
      ['hi', 'हिन्दी'],
      ['ru', 'Русский'],
      ['pl', 'Polski'],
    ]);
    expect(LANGUAGES.map((language) => language.flag)).toEqual(['🇺🇸', '🇪🇸', '🇫🇷', '🇩🇪', '🇧🇷', '🇳🇱', '🇮🇳', '🇷🇺', '🇵🇱']);
  });
});

describe('detectLanguage', () => {
  it.each<[string | null | undefined, string | undefined, string]>([
    // The stored choice wins when it is one of the nine codes.
    ['de', 'fr-FR', 'de'],
    ['pl', undefined, 'pl'],
    // Anything else stored is ignored and the browser decides.
    ['xx', 'fr-CA', 'fr'],
    ['', 'pt-BR', 'pt'],
    ['EN', 'ru', 'ru'],
    [null, 'nl', 'nl'],
    // The browser's language counts only up to its first "-".
    [null, 'hi-IN', 'hi'],
    [null, 'es-419', 'es'],
    [null, 'zh-Hant-TW', 'en'],
    [null, 'PT-BR', 'en'],
    // Else English.
    [null, '', 'en'],
    [undefined, undefined, 'en'],
    ['xx', 'xx-YY', 'en'],
  ])('stored %j with browser %j gives %j', (stored, browser, expected) => {
    expect(detectLanguage(stored, browser)).toBe(expected);
  });
});
