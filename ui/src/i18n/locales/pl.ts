import type { TranslationTable } from '../types';

export const pl = {} satisfies TranslationTable;
