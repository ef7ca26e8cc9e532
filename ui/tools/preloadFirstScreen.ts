// The first screen's code is split from the entry script, so the page would
// fetch it only after the entry has run, and then whatever that chunk imports
// after it arrives: one round after another while the splash shows. Naming
// those chunks in the document lets the web view fetch them beside the entry.
import type { Plugin } from 'vite';

interface ChunkLike {
  type: 'chunk';
  fileName: string;
  facadeModuleId: string | null;
  isEntry: boolean;
  imports: string[];
}

type BundleLike = Record<string, { type: string } & Partial<ChunkLike>>;

// The chunks the modules ending in `moduleSuffixes` need, their static
// imports included, minus the entry and what the entry itself imports
// (the document loads those already).
export function firstScreenChunks(bundle: BundleLike, moduleSuffixes: string[]): string[] {
  const chunks = Object.values(bundle).filter((item): item is ChunkLike => item.type === 'chunk');
  const byFile = new Map(chunks.map((chunk) => [chunk.fileName, chunk]));
  const loaded = new Set<string>();
  const addWithImports = (fileName: string, into: Set<string>) => {
    if (into.has(fileName)) return;
    into.add(fileName);
    for (const imported of byFile.get(fileName)?.imports ?? []) addWithImports(imported, into);
  };
  for (const entry of chunks.filter((chunk) => chunk.isEntry)) addWithImports(entry.fileName, loaded);

  const wanted = new Set<string>();
  for (const chunk of chunks) {
    const id = chunk.facadeModuleId?.replace(/\\/g, '/');
    if (id && moduleSuffixes.some((suffix) => id.endsWith(suffix))) addWithImports(chunk.fileName, wanted);
  }
  return [...wanted].filter((fileName) => !loaded.has(fileName));
}

export function preloadFirstScreen(moduleSuffixes: string[]): Plugin {
  return {
    name: 'orvalis-preload-first-screen',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, context) {
        if (!context.bundle) return [];
        return firstScreenChunks(context.bundle as unknown as BundleLike, moduleSuffixes).map((fileName) => ({
          tag: 'link',
          attrs: { rel: 'modulepreload', crossorigin: true, href: `/${fileName}` },
          injectTo: 'head' as const,
        }));
      },
    },
  };
}
