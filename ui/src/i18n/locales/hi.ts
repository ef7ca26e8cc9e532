import type { TranslationTable } from '../types';

export const hi = {} satisfies TranslationTable;
