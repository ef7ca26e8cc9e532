import { en } from './locales/en';
import type { TranslationTable, TranslationValues } from './types';

function lookUp(table: TranslationTable, key: string): string | null {
  let node: string | TranslationTable | undefined = table;
  for (const part of key.split('.')) {
    if (typeof node !== 'object' || node === null || !Object.prototype.hasOwnProperty.call(node, part)) {
      return null;
    }
    node = node[part];
  }
  return typeof node === 'string' ? node : null;
}

// Looks a dotted key up in one table and fills its placeholders. A text the
// table lacks (the other languages do not have every newer English text)
// is shown in English, so a user never reads a raw key; a key that is in
// no table answers with the key itself.
export function translate(table: TranslationTable, key: string, values?: TranslationValues): string {
  const text = lookUp(table, key) ?? lookUp(en, key);
  if (text === null) return key;
  return values ? fillPlaceholders(text, values) : text;
}

// Replaces every "{{name}}" for each given name. Plain splitting keeps a value
// such as "$&" or "{{other}}" from being read as a pattern.
export function fillPlaceholders(text: string, values: TranslationValues): string {
  let result = text;
  for (const [name, value] of Object.entries(values)) {
    result = result.split(`{{${name}}}`).join(String(value));
  }
  return result;
}
