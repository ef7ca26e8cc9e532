// A launcher, a web service and a 3D view of their own for the skins
// dialog's and the player card's tests.

import { vi } from 'vitest';
import type { ReactNode } from 'react';
import { ToastProvider } from '../../components/Toast';
import type { PageLog } from '../../lib/pageLog';
import type { SkinViewerHandle, SkinViewerOptions, TextureSource } from '../home/SkinViewer3D';
import { SkinsDepsProvider, type SkinsDeps } from './skinsDeps';
import type { TextureType } from './textures';

export const TEST_BASES = { fileHost: 'https://files.example.test', webService: 'https://api.example.test' };

// The maker's texture store for one or more players: three slots per type.
export class FakeTextureService {
  readonly slots = new Map<string, { type: TextureType; slot: number; active: boolean; bytes: number }>();
  accountId: string | undefined;
  refuseUpload: string | null = null;
  failList = false;
  calls: string[] = [];

  private key(username: string, type: string, slot: number) {
    return `${username}/${type}/${slot}`;
  }

  put(username: string, type: TextureType, slot: number, active = false) {
    this.slots.set(this.key(username, type, slot), { type, slot, active, bytes: 1 });
  }

  getTextures = vi.fn(async (username: string) => {
    this.calls.push(`list ${username}`);
    if (this.failList) throw new Error('Service unavailable');
    const of = (type: TextureType) =>
      [...this.slots.entries()]
        .filter(([key, value]) => key.startsWith(`${username}/`) && value.type === type)
        .map(([, value]) => ({ slot: value.slot, isActive: value.active }));
    return { ...(this.accountId ? { accountId: this.accountId } : {}), skins: of('skin'), capes: of('cape') };
  });

  uploadTexture = vi.fn(async (username: string, type: TextureType, slot: number, image: Blob) => {
    this.calls.push(`upload ${username} ${type} ${slot} ${image.size}`);
    if (this.refuseUpload) throw new Error(this.refuseUpload);
    const previous = this.slots.get(this.key(username, type, slot));
    this.slots.set(this.key(username, type, slot), { type, slot, active: previous?.active ?? false, bytes: image.size });
    return { success: true };
  });

  activateTexture = vi.fn(async (username: string, type: TextureType, slot: number) => {
    this.calls.push(`activate ${username} ${type} ${slot}`);
    const target = this.slots.get(this.key(username, type, slot));
    if (!target) throw new Error('Texture not found');
    for (const [key, value] of this.slots) if (key.startsWith(`${username}/`) && value.type === type) value.active = false;
    target.active = true;
    return { success: true };
  });

  deleteTexture = vi.fn(async (username: string, type: TextureType, slot: number) => {
    this.calls.push(`delete ${username} ${type} ${slot}`);
    if (!this.slots.delete(this.key(username, type, slot))) throw new Error('Texture not found');
    return { success: true };
  });
}

export class FakeViewer implements SkinViewerHandle {
  disposed = false;
  paused = false;
  skin: string | null = null;
  cape: string | null = null;
  sizes: [number, number][] = [];
  constructor(
    readonly canvas: HTMLCanvasElement,
    readonly options: SkinViewerOptions,
  ) {
    this.sizes.push([options.width, options.height]);
  }
  private name(source: TextureSource) {
    return source instanceof HTMLCanvasElement ? 'canvas' : (source as HTMLImageElement).src;
  }
  showSkin(source: TextureSource) {
    if (this.disposed) throw new Error('disposed viewer used');
    this.skin = this.name(source);
  }
  showCape(source: TextureSource) {
    if (this.disposed) throw new Error('disposed viewer used');
    this.cape = this.name(source);
  }
  removeCape() {
    this.cape = null;
  }
  resize(width: number, height: number) {
    this.sizes.push([width, height]);
  }
  pause() {
    this.paused = true;
  }
  resume() {
    this.paused = false;
  }
  dispose() {
    this.disposed = true;
  }
}

export interface SkinsBed {
  deps: SkinsDeps;
  service: FakeTextureService;
  viewers: FakeViewer[];
  commands: { name: string; args?: object }[];
  handlers: Record<string, (args?: object) => unknown>;
  // Addresses whose pictures fail to load.
  brokenImages: Set<string>;
  logLines: string[];
  reloadAccounts: ReturnType<typeof vi.fn>;
  notifyAccountChanged: ReturnType<typeof vi.fn>;
}

export function makeSkinsBed(overrides: Partial<SkinsDeps> = {}): SkinsBed {
  const service = new FakeTextureService();
  const viewers: FakeViewer[] = [];
  const commands: { name: string; args?: object }[] = [];
  const brokenImages = new Set<string>();
  const logLines: string[] = [];
  const handlers: Record<string, (args?: object) => unknown> = {
    get_skins_enabled: () => true,
    set_skins_enabled: () => null,
    update_account_active_skin: () => null,
    show_file_dialog: () => '/home/player/skin.png',
    read_file_bytes: () => Array.from({ length: 300 }, (_, i) => i % 256),
  };
  const write = (level: string) => (message: string, ...values: unknown[]) =>
    logLines.push([level, message, ...values.map(String)].join(' '));
  const log: PageLog = { trace: write('trace'), debug: write('debug'), info: write('info'), warn: write('warn'), error: write('error') };
  let clock = 1000;
  const reloadAccounts = vi.fn(async () => undefined);
  const notifyAccountChanged = vi.fn();
  const deps: SkinsDeps = {
    invoke: async <T,>(name: string, args?: object) => {
      commands.push({ name, args });
      const handler = handlers[name];
      if (!handler) throw `Unknown command: ${name}`;
      return (await handler(args)) as T;
    },
    service,
    reloadAccounts,
    notifyAccountChanged,
    log,
    now: () => ++clock,
    bases: async () => TEST_BASES,
    loadImage: async (address) => {
      if (brokenImages.has(address.replace(/\?t=\d+$/, ''))) throw new Error(`HTTP 404 loading ${address}`);
      return { src: address } as HTMLImageElement;
    },
    createViewer: async (canvas, options) => {
      const viewer = new FakeViewer(canvas, options);
      viewers.push(viewer);
      return viewer;
    },
    defaultSkin: () => document.createElement('canvas'),
    previewDelayMs: 0,
    nextFrame: (callback) => queueMicrotask(callback),
    afterDrawnAndIdle: (callback) => {
      const timer = setTimeout(callback, 0);
      return () => clearTimeout(timer);
    },
    ...overrides,
  };
  return { deps, service, viewers, commands, handlers, brokenImages, logLines, reloadAccounts, notifyAccountChanged };
}

export function SkinsWrapper({ bed, children }: { bed: SkinsBed; children: ReactNode }) {
  return (
    <ToastProvider>
      <SkinsDepsProvider deps={bed.deps}>{children}</SkinsDepsProvider>
    </ToastProvider>
  );
}
