import type { TranslationTable } from '../types';

export const fr = {} satisfies TranslationTable;
