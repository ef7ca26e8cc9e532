import type { TranslationTable, TranslationValues } from './types';

// Looks a dotted key up in one table and fills its placeholders. A key that
// does not lead to a text answers with the key itself: each language stands
// on its own, with no fall back to English, so a missing text is visible.
export function translate(table: TranslationTable, key: string, values?: TranslationValues): string {
  let node: string | TranslationTable | undefined = table;
  for (const part of key.split('.')) {
    if (typeof node !== 'object' || node === null || !Object.prototype.hasOwnProperty.call(node, part)) {
      return key;
    }
    node = node[part];
  }
  if (typeof node !== 'string') return key;
  return values ? fillPlaceholders(node, values) : node;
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
