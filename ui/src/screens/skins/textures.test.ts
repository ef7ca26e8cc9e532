import { describe, expect, it, vi } from 'vitest';
import {
  activeSlot,
  createFileHostAddress,
  loadTextureImage,
  parseTextureList,
  textureImageUrl,
  uploadRefusal,
  type ImageLoaderDeps,
} from './textures';

const BASES = { fileHost: 'https://files.example.test', webService: 'https://api.example.test' };

describe('texture list', () => {
  it('reads slots and the account id, skipping what is not a slot', () => {
    const list = parseTextureList({
      accountId: 42,
      skins: [{ slot: 2, isActive: true }, { slot: 7, isActive: false }, { slot: '1' }, null, 'x'],
      capes: 'nothing',
      extra: true,
    });
    expect(list).toEqual({ accountId: '42', skins: [{ slot: 2, isActive: true }, { slot: 1, isActive: false }], capes: [] });
    expect(parseTextureList(null)).toEqual({ skins: [], capes: [] });
    expect(parseTextureList({ accountId: '', skins: [] })).toEqual({ skins: [], capes: [] });
  });

  it('takes the first active entry of a type as the active one', () => {
    const list = parseTextureList({
      skins: [{ slot: 1, isActive: false }, { slot: 3, isActive: true }, { slot: 2, isActive: true }],
      capes: [{ slot: 1, isActive: false }],
    });
    expect(activeSlot(list, 'skin')).toBe(3);
    expect(activeSlot(list, 'cape')).toBeNull();
    expect(activeSlot(null, 'skin')).toBeNull();
  });
});

describe('texture picture address', () => {
  it.each([
    ['with an account id', { accountId: '42', skins: [], capes: [] }, 'Steve', 'skin', 2, undefined, BASES, 'https://files.example.test/textures/storage/42/42_skin_2.png'],
    ['without an account id', { skins: [], capes: [] }, 'Steve', 'skin', 2, undefined, BASES, 'https://files.example.test/textures/storage/Steve_skin_2.png'],
    ['with a refresh stamp', { skins: [], capes: [] }, 'Alex', 'cape', 1, 1700, BASES, 'https://files.example.test/textures/storage/Alex_cape_1.png?t=1700'],
    ['the user name unchanged', { skins: [], capes: [] }, 'a b', 'skin', 3, null, BASES, 'https://files.example.test/textures/storage/a b_skin_3.png'],
    [
      'a development web service on this machine',
      { skins: [], capes: [] },
      'Steve',
      'skin',
      1,
      undefined,
      { fileHost: 'https://files.example.test/', webService: 'http://localhost:3000/' },
      'http://localhost:3000/textures/storage/Steve_skin_1.png',
    ],
  ] as const)('%s', (_name, list, username, type, slot, stamp, bases, expected) => {
    expect(textureImageUrl({ ...list, skins: [], capes: [] }, username, type, slot, stamp, bases)).toBe(expected);
  });

  it('is none without a texture list', () => {
    expect(textureImageUrl(null, 'Steve', 'skin', 1, 5, BASES)).toBeNull();
  });

  it('asks the launcher for the file host once and keeps the build address when it cannot', async () => {
    const invoke = vi.fn().mockResolvedValue('http://127.0.0.1:9000/');
    const host = createFileHostAddress(invoke as never, 'https://files.build.test');
    expect(host.current()).toBe('https://files.build.test');
    expect(await host.resolve()).toBe('http://127.0.0.1:9000');
    await host.resolve();
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(host.current()).toBe('http://127.0.0.1:9000');

    const broken = createFileHostAddress(vi.fn().mockRejectedValue('no') as never, 'https://files.build.test');
    expect(await broken.resolve()).toBe('https://files.build.test');
    const odd = createFileHostAddress(vi.fn().mockResolvedValue('file:///etc') as never, 'https://files.build.test');
    expect(await odd.resolve()).toBe('https://files.build.test');
  });
});

function loaderDeps(overrides: Partial<ImageLoaderDeps> = {}) {
  const created: string[] = [];
  const revoked: string[] = [];
  const deps: ImageLoaderDeps = {
    invoke: vi.fn().mockResolvedValue([137, 80, 78, 71]) as never,
    fetch: vi.fn().mockResolvedValue(new Response(new Uint8Array([1, 2, 3]), { status: 200 })) as never,
    decode: vi.fn().mockResolvedValue({ width: 64 } as HTMLImageElement),
    createObjectURL: (blob) => {
      const url = `blob:${created.length}:${blob.size}`;
      created.push(url);
      return url;
    },
    revokeObjectURL: (url) => revoked.push(url),
    ...overrides,
  };
  return { deps, created, revoked };
}

describe('loading a texture picture', () => {
  it("takes the game's texture host through the launcher and anything else through the web view", async () => {
    const { deps, created, revoked } = loaderDeps();
    await loadTextureImage('https://textures.minecraft.net/texture/abc', deps);
    expect(deps.invoke).toHaveBeenCalledWith('fetch_remote_bytes', { url: 'https://textures.minecraft.net/texture/abc' });
    expect(deps.fetch).not.toHaveBeenCalled();
    // The profile service's http form goes through the launcher as https.
    await loadTextureImage('http://textures.minecraft.net/texture/def', deps);
    expect(deps.invoke).toHaveBeenLastCalledWith('fetch_remote_bytes', { url: 'https://textures.minecraft.net/texture/def' });
    await loadTextureImage('https://files.example.test/textures/storage/Steve_skin_1.png', deps);
    expect(deps.fetch).toHaveBeenCalledWith('https://files.example.test/textures/storage/Steve_skin_1.png');
    expect(created).toEqual(['blob:0:4', 'blob:1:4', 'blob:2:3']);
    expect(revoked).toEqual(created);
  });

  it("hands the page's own pictures to the image element without a request", async () => {
    const { deps, created } = loaderDeps();
    for (const address of ['/steve.png', 'app://localhost/steve.png']) {
      await loadTextureImage(address, deps);
      expect(deps.decode).toHaveBeenLastCalledWith(address);
    }
    expect(deps.fetch).not.toHaveBeenCalled();
    expect(created).toEqual([]);
    const { deps: broken } = loaderDeps({ decode: vi.fn().mockRejectedValue(new Error('broken')) });
    await expect(loadTextureImage('/x.png', broken)).rejects.toThrow('Failed to decode image: /x.png - broken');
  });

  it('fails with the status of a refused request', async () => {
    const { deps, created } = loaderDeps({ fetch: vi.fn().mockResolvedValue(new Response('gone', { status: 404 })) as never });
    await expect(loadTextureImage('https://files.example.test/gone.png', deps)).rejects.toThrow(
      'HTTP 404 loading https://files.example.test/gone.png',
    );
    expect(created).toEqual([]);
  });

  it('releases the object address when the data is not a picture', async () => {
    const { deps, created, revoked } = loaderDeps({ decode: vi.fn().mockRejectedValue(new Error('broken')) });
    const address = 'https://files.example.test/x.png';
    await expect(loadTextureImage(address, deps)).rejects.toThrow(`Failed to decode image: ${address} - broken`);
    expect(revoked).toEqual(created);
    expect(created).toHaveLength(1);
  });
});

describe('upload size cap', () => {
  it.each([
    [0, 'the file is empty'],
    [1, null],
    [10 * 1024, null],
    [10 * 1024 + 1, 'the file is 11 KB, larger than the allowed 10 KB'],
    [2 * 1024 * 1024, 'the file is 2048 KB, larger than the allowed 10 KB'],
  ])('%i bytes', (size, refusal) => {
    expect(uploadRefusal(new Uint8Array(size))).toBe(refusal);
  });
});
