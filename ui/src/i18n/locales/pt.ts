import type { TranslationTable } from '../types';

export const pt = {} satisfies TranslationTable;
