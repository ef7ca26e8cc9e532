import type { TranslationTable } from '../types';

export const nl = {} satisfies TranslationTable;
