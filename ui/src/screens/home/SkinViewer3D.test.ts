import { describe, expect, it, vi } from 'vitest';
import { skinViewerFactory, WEBGL_UNAVAILABLE, webglAvailable } from './SkinViewer3D';

const options = { width: 200, height: 300, zoom: 0.7, fov: 45, autoRotate: false, autoRotateSpeed: 0 };

// A document whose canvases answer the given contexts.
function documentWith(contexts: Record<string, unknown>) {
  const made: { width: number; height: number }[] = [];
  return {
    made,
    doc: {
      createElement: () => {
        const canvas = { width: 0, height: 0, getContext: (kind: string) => contexts[kind] ?? null };
        made.push(canvas);
        return canvas;
      },
    } as unknown as Pick<Document, 'createElement'>,
  };
}

describe('3D viewer without WebGL', () => {
  it('loads no 3D library and says why when the page cannot draw with WebGL', async () => {
    const loadLibrary = vi.fn(async () => {
      throw new Error('the library was loaded');
    });
    const create = skinViewerFactory(() => false, loadLibrary);
    await expect(create({} as HTMLCanvasElement, options)).rejects.toThrow(WEBGL_UNAVAILABLE);
    expect(loadLibrary).not.toHaveBeenCalled();
  });

  it.each([
    ['no context at all', {}, false],
    ['WebGL 1 only', { webgl: { getExtension: () => null } }, true],
    ['WebGL 2', { webgl2: { getExtension: () => null } }, true],
  ])('asks a 1 px canvas: %s', (_name, contexts, expected) => {
    const { doc, made } = documentWith(contexts);
    expect(webglAvailable(doc)).toBe(expected);
    expect(made).toEqual([{ width: 1, height: 1, getContext: expect.any(Function) }]);
  });

  it('gives the probe context back at once', () => {
    const loseContext = vi.fn();
    const { doc } = documentWith({ webgl2: { getExtension: (name: string) => (name === 'WEBGL_lose_context' ? { loseContext } : null) } });
    expect(webglAvailable(doc)).toBe(true);
    expect(loseContext).toHaveBeenCalledOnce();
  });
});
