// Where the maker's web service lives. A build setting
// (VITE_ORVALIS_WEB_SERVICE_URL), so test builds can point the page at the
// loopback fixture server; the public service otherwise.

const DEFAULT_WEB_SERVICE_URL = 'https://api.orvalis.app';

function configured(): string | undefined {
  try {
    const value = import.meta.env?.VITE_ORVALIS_WEB_SERVICE_URL;
    return typeof value === 'string' && value !== '' ? value : undefined;
  } catch {
    return undefined;
  }
}

export const WEB_SERVICE_URL: string = (configured() ?? DEFAULT_WEB_SERVICE_URL).replace(/\/+$/, '');
