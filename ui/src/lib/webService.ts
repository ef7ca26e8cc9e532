// Where the maker's web service lives. The launcher says which address is
// configured for this run (its endpoint settings, which tests point at the
// loopback fixture server); until it has answered, or when it cannot, the
// build's address is used (VITE_ORVALIS_WEB_SERVICE_URL, else the public
// service).

import { invoke as launcherInvoke, type InvokeFn } from './bridge';

const PUBLIC_WEB_SERVICE_URL = 'https://api.orvalis.app';

function trimmed(url: string): string {
  return url.replace(/\/+$/, '');
}

function buildSetting(): string | undefined {
  try {
    const value = import.meta.env?.VITE_ORVALIS_WEB_SERVICE_URL;
    return typeof value === 'string' && value !== '' ? value : undefined;
  } catch {
    return undefined;
  }
}

export const BUILD_WEB_SERVICE_URL: string = trimmed(buildSetting() ?? PUBLIC_WEB_SERVICE_URL);

export function createWebServiceAddress(invoke: InvokeFn, fallback: string = BUILD_WEB_SERVICE_URL) {
  let known = fallback;
  let asked: Promise<string> | null = null;

  return {
    // The address as far as it is known now.
    current: (): string => known,
    // The configured address; asked of the launcher once.
    resolve(): Promise<string> {
      asked ??= invoke<string>('plugin:app|web_service').then(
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

const address = createWebServiceAddress((name, args) => launcherInvoke(name, args));

export const webServiceUrl = address.current;
export const resolveWebServiceUrl = address.resolve;
