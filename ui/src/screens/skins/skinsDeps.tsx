// What the skins dialog and the player card take from the rest of the page.
// The page uses its own; tests hand in a launcher, a web service and a 3D
// view of their own.

import { createContext, useContext, type ReactNode } from 'react';
import { AccountManager } from '../../accounts/AccountManager';
import { notifyAccountChanged } from '../../accounts/events';
import { activateTexture, deleteTexture, getTextures, uploadTexture } from '../../lib/api';
import { invoke as launcherInvoke, type InvokeFn } from '../../lib/bridge';
import { pageLog, type PageLog } from '../../lib/pageLog';
import { createSkinViewer, type CreateSkinViewer } from '../home/SkinViewer3D';
import { createDefaultSkinCanvas } from '../../components/defaultSkin';
import { loadTextureImage, resolveTextureBases, type TextureBases, type TextureType } from './textures';

export interface TextureService {
  getTextures(username: string): Promise<unknown>;
  uploadTexture(username: string, type: TextureType, slot: number, image: Blob): Promise<unknown>;
  activateTexture(username: string, type: TextureType, slot: number): Promise<unknown>;
  deleteTexture(username: string, type: TextureType, slot: number): Promise<unknown>;
}

export interface SkinsDeps {
  invoke: InvokeFn;
  service: TextureService;
  reloadAccounts: () => Promise<void>;
  notifyAccountChanged: () => void;
  log: PageLog;
  now: () => number;
  bases: () => Promise<TextureBases>;
  loadImage: (address: string) => Promise<HTMLImageElement>;
  createViewer: CreateSkinViewer;
  defaultSkin: () => HTMLCanvasElement;
  // Wait before the dialog's preview is made, and between frames.
  previewDelayMs: number;
  nextFrame: (callback: () => void) => void;
  // Runs the callback once the page's next frame has been drawn and its
  // script thread is idle; answers a function that cancels it.
  afterDrawnAndIdle: (callback: () => void) => () => void;
}

// The frame callback runs before its frame is drawn, an idle callback only
// after a drawn frame has left the script thread nothing to do (or after a
// second at the latest).
export function afterDrawnAndIdle(callback: () => void): () => void {
  let idle: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const frame = requestAnimationFrame(() => {
    if (typeof requestIdleCallback === 'function') idle = requestIdleCallback(() => callback(), { timeout: 1000 });
    else timer = setTimeout(callback, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    if (idle !== null) cancelIdleCallback(idle);
    if (timer !== null) clearTimeout(timer);
  };
}

export const pageSkinsDeps: SkinsDeps = {
  invoke: (name, args) => launcherInvoke(name, args),
  service: { getTextures, uploadTexture, activateTexture, deleteTexture },
  reloadAccounts: () => AccountManager.getInstance().loadAccounts(),
  notifyAccountChanged: () => notifyAccountChanged(),
  log: pageLog,
  now: () => Date.now(),
  bases: resolveTextureBases,
  loadImage: (address) => loadTextureImage(address),
  createViewer: createSkinViewer,
  defaultSkin: () => createDefaultSkinCanvas(),
  previewDelayMs: 350,
  nextFrame: (callback) => requestAnimationFrame(() => callback()),
  afterDrawnAndIdle,
};

const SkinsDepsContext = createContext<SkinsDeps>(pageSkinsDeps);

export function SkinsDepsProvider({ deps, children }: { deps: SkinsDeps; children: ReactNode }) {
  return <SkinsDepsContext.Provider value={deps}>{children}</SkinsDepsContext.Provider>;
}

export function useSkinsDeps(): SkinsDeps {
  return useContext(SkinsDepsContext);
}
