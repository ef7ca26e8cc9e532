// Custom skins and capes kept on the maker's web service: the texture list,
// the address of a slot's picture on the file host, and the picture loader
// shared by the skins dialog and the player card.

import { invoke as launcherInvoke, type InvokeFn } from '../../lib/bridge';
import { gameTextureAddress } from '../../lib/gameTextures';
import { resolveWebServiceUrl, webServiceUrl } from '../../lib/webService';

export type TextureType = 'skin' | 'cape';
export const TEXTURE_TYPES: readonly TextureType[] = ['skin', 'cape'];
export const SLOTS = [1, 2, 3] as const;

export interface TextureSlot {
  slot: number;
  isActive: boolean;
}

export interface TextureList {
  accountId?: string;
  skins: TextureSlot[];
  capes: TextureSlot[];
}

// Announced by the dialog and enforced before anything is read or sent.
export const MAX_TEXTURE_BYTES = 10 * 1024;

function slotsOf(value: unknown): TextureSlot[] {
  if (!Array.isArray(value)) return [];
  const out: TextureSlot[] = [];
  for (const entry of value) {
    if (!entry || typeof entry !== 'object') continue;
    const { slot, isActive } = entry as { slot?: unknown; isActive?: unknown };
    const number = typeof slot === 'number' ? slot : typeof slot === 'string' ? Number(slot) : NaN;
    if (!Number.isInteger(number) || number < 1 || number > 3) continue;
    out.push({ slot: number, isActive: isActive === true });
  }
  return out;
}

// Reads the service's answer; anything that is not a list of slots counts
// as no slots, so a strange answer shows empty slots rather than breaking.
export function parseTextureList(value: unknown): TextureList {
  const record = value && typeof value === 'object' ? (value as Record<string, unknown>) : {};
  const list: TextureList = { skins: slotsOf(record.skins), capes: slotsOf(record.capes) };
  const id = record.accountId;
  if ((typeof id === 'string' && id !== '') || typeof id === 'number') list.accountId = String(id);
  return list;
}

function entriesOf(list: TextureList, type: TextureType): TextureSlot[] {
  return type === 'skin' ? list.skins : list.capes;
}

export function slotEntry(list: TextureList | null, type: TextureType, slot: number): TextureSlot | undefined {
  return list ? entriesOf(list, type).find((entry) => entry.slot === slot) : undefined;
}

// Where several entries are marked active, the first one counts.
export function activeSlot(list: TextureList | null, type: TextureType): number | null {
  const entry = list ? entriesOf(list, type).find((item) => item.isActive) : undefined;
  return entry ? entry.slot : null;
}

export interface TextureBases {
  fileHost: string;
  webService: string;
}

function trimmed(url: string): string {
  return url.replace(/\/+$/, '');
}

// The file host's address as far as it is known now, and the launcher's
// configured one (asked once).
const BUILD_FILE_HOST = 'https://files.orvalis.app';

export function createFileHostAddress(invoke: InvokeFn, fallback: string = BUILD_FILE_HOST) {
  let known = fallback;
  let asked: Promise<string> | null = null;
  return {
    current: (): string => known,
    resolve(): Promise<string> {
      asked ??= invoke<string>('plugin:app|file_host').then(
        (url) => {
          if (typeof url === 'string' && /^https?:\/\//.test(url)) known = trimmed(url);
          return known;
        },
        () => known,
      );
      return asked;
    },
  };
}

const fileHost = createFileHostAddress((name, args) => launcherInvoke(name, args));

export function currentTextureBases(): TextureBases {
  return { fileHost: fileHost.current(), webService: webServiceUrl() };
}

export async function resolveTextureBases(): Promise<TextureBases> {
  const [host, service] = await Promise.all([fileHost.resolve(), resolveWebServiceUrl()]);
  return { fileHost: host, webService: service };
}

// A slot's picture: on the file host, or on the web service itself in a
// development set-up on this machine. The user name goes in as it is.
export function textureImageUrl(
  list: TextureList | null,
  username: string,
  type: TextureType,
  slot: number,
  stamp?: number | null,
  bases: TextureBases = currentTextureBases(),
): string | null {
  if (!list) return null;
  const base = trimmed(bases.webService.includes('localhost') ? bases.webService : bases.fileHost);
  const name = list.accountId
    ? `storage/${list.accountId}/${list.accountId}_${type}_${slot}.png`
    : `storage/${username}_${type}_${slot}.png`;
  const suffix = stamp === undefined || stamp === null ? '' : `?t=${stamp}`;
  return `${base}/textures/${name}${suffix}`;
}

export interface ImageLoaderDeps {
  invoke: InvokeFn;
  fetch: typeof fetch;
  decode: (objectUrl: string) => Promise<HTMLImageElement>;
  createObjectURL: (blob: Blob) => string;
  revokeObjectURL: (url: string) => void;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// The page's own pictures (the fallback skin) come from the app scheme,
// which the engine's fetch() does not serve: they go to an image element
// directly.
function isPageAddress(address: string): boolean {
  return !/^https?:\/\//i.test(address);
}

function decodeImage(objectUrl: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('the data is not a picture'));
    image.src = objectUrl;
  });
}

export const pageImageLoaderDeps: ImageLoaderDeps = {
  invoke: (name, args) => launcherInvoke(name, args),
  fetch: (input, init) => fetch(input, init),
  decode: decodeImage,
  createObjectURL: (blob) => URL.createObjectURL(blob),
  revokeObjectURL: (url) => URL.revokeObjectURL(url),
};

export async function loadTextureImage(
  address: string,
  deps: ImageLoaderDeps = pageImageLoaderDeps,
): Promise<HTMLImageElement> {
  if (isPageAddress(address)) {
    try {
      return await deps.decode(address);
    } catch (error) {
      throw new Error(`Failed to decode image: ${address} - ${errorText(error)}`);
    }
  }
  let blob: Blob;
  const textureAddress = gameTextureAddress(address);
  if (textureAddress) {
    const bytes = await deps.invoke<number[]>('fetch_remote_bytes', { url: textureAddress });
    blob = new Blob([new Uint8Array(bytes)], { type: 'image/png' });
  } else {
    const response = await deps.fetch(address);
    if (!response.ok) throw new Error(`HTTP ${response.status} loading ${address}`);
    blob = await response.blob();
  }
  const objectUrl = deps.createObjectURL(blob);
  try {
    return await deps.decode(objectUrl);
  } catch (error) {
    throw new Error(`Failed to decode image: ${address} - ${errorText(error)}`);
  } finally {
    deps.revokeObjectURL(objectUrl);
  }
}

// The width and height a PNG file states in its header, or null when the
// bytes are not a PNG file.
export function pngDimensions(bytes: Uint8Array): { width: number; height: number } | null {
  const signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  if (bytes.length < 24) return null;
  for (let i = 0; i < signature.length; i++) if (bytes[i] !== signature[i]) return null;
  // The first chunk must be IHDR.
  if (String.fromCharCode(bytes[12], bytes[13], bytes[14], bytes[15]) !== 'IHDR') return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  return { width: view.getUint32(16), height: view.getUint32(20) };
}

// Why a picked file is not sent, or null when it may go to the service.
// Only the size is the page's business (the dialog promises at most 10 KB
// and the file is held in memory); format and dimensions are the service's.
export function uploadRefusal(bytes: Uint8Array): string | null {
  if (bytes.length === 0) return 'the file is empty';
  if (bytes.length > MAX_TEXTURE_BYTES) {
    return `the file is ${Math.ceil(bytes.length / 1024)} KB, larger than the allowed 10 KB`;
  }
  return null;
}
