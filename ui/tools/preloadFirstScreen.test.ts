import { describe, expect, it } from 'vitest';
import { firstScreenChunks } from './preloadFirstScreen';

const chunk = (fileName: string, facadeModuleId: string | null, imports: string[] = [], isEntry = false) => ({
  type: 'chunk',
  fileName,
  facadeModuleId,
  imports,
  isEntry,
});

// An entry importing a shared vendor chunk; Home importing that vendor
// chunk, a helper chunk (which imports another) and nothing else; a second
// screen that must not be fetched early.
const bundle = {
  'index.js': chunk('index.js', '/ui/src/main.tsx', ['vendor.js'], true),
  'vendor.js': chunk('vendor.js', null),
  'Home.js': chunk('Home.js', '/ui/src/screens/home/HomeScreen.tsx', ['vendor.js', 'status.js']),
  'status.js': chunk('status.js', null, ['format.js']),
  'format.js': chunk('format.js', null),
  'Settings.js': chunk('Settings.js', '/ui/src/screens/settings/SettingsScreen.tsx', ['format.js']),
  'index.css': { type: 'asset' },
};

describe('firstScreenChunks', () => {
  const cases: { name: string; suffixes: string[]; expected: string[] }[] = [
    {
      name: 'the screen and everything it imports, minus what the entry loads',
      suffixes: ['/src/screens/home/HomeScreen.tsx'],
      expected: ['Home.js', 'status.js', 'format.js'],
    },
    { name: 'nothing for a module no chunk stands for', suffixes: ['/src/screens/none.tsx'], expected: [] },
    {
      name: 'shared chunks once for two screens',
      suffixes: ['/src/screens/home/HomeScreen.tsx', '/src/screens/settings/SettingsScreen.tsx'],
      expected: ['Home.js', 'status.js', 'format.js', 'Settings.js'],
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      expect(firstScreenChunks(bundle, c.suffixes)).toEqual(c.expected);
    });
  }
});
