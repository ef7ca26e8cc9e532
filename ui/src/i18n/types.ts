// A translation table: namespaces and nested groups down to the texts.
// Texts may hold placeholders written "{{name}}".
export interface TranslationTable {
  readonly [key: string]: string | TranslationTable;
}

// Values put into a text's placeholders, by placeholder name.
export type TranslationValues = Readonly<Record<string, unknown>>;
