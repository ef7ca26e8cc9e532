// The page's own client for the maker's web service: textures and the
// registration of the user names of added accounts.

import { pageLog, type PageLog } from './pageLog';
import { resolveWebServiceUrl } from './webService';

export interface ApiRequest {
  method?: string;
  headers?: Record<string, string>;
  body?: BodyInit | null;
}

export interface ApiClientDeps {
  baseUrl: () => string | Promise<string>;
  fetch: typeof fetch;
  log: PageLog;
}

const UNREADABLE = 'Unable to read response';

export type TextureType = 'skin' | 'cape' | string;

function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// The failure text of an answer that is not 2xx: the body's `message` when
// it is JSON with one, the body itself when it is plain text, else the
// status.
export function apiErrorMessage(status: number, body: string): string {
  let message = `API error: ${status}`;
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    if (body !== '' && body !== UNREADABLE) message = body;
    return message;
  }
  if (parsed && typeof parsed === 'object' && 'message' in parsed) {
    const text = (parsed as { message: unknown }).message;
    if (typeof text === 'string' && text !== '') message = text;
  }
  return message;
}

async function jsonOrNull(response: Response): Promise<unknown> {
  const text = await response.text();
  if (text === '') return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

export function createApiClient(deps: ApiClientDeps) {
  const { baseUrl, log } = deps;

  async function apiFetch(path: string, options: ApiRequest = {}): Promise<Response> {
    const url = /^https?:\/\//.test(path) ? path : (await baseUrl()) + path;
    const method = options.method ?? 'GET';
    log.debug(`Fetching: ${method} ${url}`);
    const isForm = typeof FormData !== 'undefined' && options.body instanceof FormData;
    const headers: Record<string, string> = isForm ? {} : { 'Content-Type': 'application/json' };
    Object.assign(headers, options.headers);

    let response: Response;
    try {
      response = await deps.fetch(url, { method, headers, body: options.body });
    } catch (error) {
      const message = errorMessage(error);
      log.error(`Network error for ${url}: ${message}`);
      throw new Error(`Network error: ${message}`);
    }

    if (!response.ok) {
      let body: string;
      try {
        body = await response.text();
      } catch {
        body = UNREADABLE;
      }
      const message = apiErrorMessage(response.status, body);
      log.error(`HTTP ${response.status} ${response.statusText} for ${url}: ${message}`);
      throw new Error(message);
    }
    return response;
  }

  const user = (username: string) => encodeURIComponent(username);

  return {
    apiFetch,

    async getTextures(username: string): Promise<unknown> {
      return (await apiFetch(`/api/textures/${user(username)}`)).json();
    },

    async uploadTexture(username: string, type: TextureType, slot: number, image: Blob): Promise<unknown> {
      const form = new FormData();
      form.append('texture', image, 'texture.png');
      form.append('username', username);
      form.append('type', type);
      form.append('slot', String(slot));
      return jsonOrNull(await apiFetch('/api/textures/upload', { method: 'POST', body: form }));
    },

    async activateTexture(username: string, type: TextureType, slot: number): Promise<unknown> {
      const body = JSON.stringify({ username, type, slot });
      return jsonOrNull(await apiFetch('/api/textures/activate', { method: 'POST', body }));
    },

    async deleteTexture(username: string, type: TextureType, slot: number): Promise<unknown> {
      const path = `/api/textures/${user(username)}/${encodeURIComponent(type)}/${encodeURIComponent(String(slot))}`;
      return jsonOrNull(await apiFetch(path, { method: 'DELETE' }));
    },

    async registerUsername(username: string): Promise<unknown> {
      return jsonOrNull(await apiFetch(`/api/register/${user(username)}`, { method: 'POST' }));
    },

    async pingUsername(username: string): Promise<unknown> {
      const body = JSON.stringify({ username });
      return jsonOrNull(await apiFetch('/api/orvalis/ping', { method: 'POST', body }));
    },
  };
}

export type ApiClient = ReturnType<typeof createApiClient>;

export const api: ApiClient = createApiClient({
  baseUrl: resolveWebServiceUrl,
  fetch: (input, init) => fetch(input, init),
  log: pageLog,
});

export const {
  apiFetch,
  getTextures,
  uploadTexture,
  activateTexture,
  deleteTexture,
  registerUsername,
  pingUsername,
} = api;
