// The partner list of the maker's web service, fetched once per page load
// and shared by every screen that shows partners. There is no retry: an
// unavailable list stays empty until the page is loaded again.

import { useEffect, useState } from 'react';
import { invoke as launcherInvoke, type InvokeFn } from '../../lib/bridge';
import { pageLog, type PageLog } from '../../lib/pageLog';
import { resolveWebServiceUrl } from '../../lib/webService';
import type { Partner } from './partners';

export const PARTNERS_PATH = '/api/partners';

export interface HomeData {
  partners: Partner[];
  news: never[];
  changelog: never[];
  isLoading: boolean;
  error: string | null;
}

export interface HomeDataDeps {
  invoke: InvokeFn;
  log: PageLog;
  webServiceUrl: () => Promise<string>;
}

interface Loaded {
  partners: Partner[];
  error: string | null;
}

function failureText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function createHomeData(deps: HomeDataDeps) {
  let result: Loaded | null = null;
  let request: Promise<Loaded> | null = null;

  async function fetchOnce(): Promise<Loaded> {
    try {
      const base = await deps.webServiceUrl();
      const answer = await deps.invoke<{ data?: unknown }>('fetch_api', { url: `${base}${PARTNERS_PATH}` });
      const data = answer && typeof answer === 'object' ? (answer as { data?: unknown }).data : undefined;
      if (Array.isArray(data) && data.length > 0) {
        deps.log.debug(`Loaded ${data.length} partner servers from API`);
        return { partners: data as Partner[], error: null };
      }
      deps.log.debug('No partner server data available (offline or API error)');
      return { partners: [], error: null };
    } catch (error) {
      const message = failureText(error);
      deps.log.error(`Failed to fetch home data: ${message}`);
      return { partners: [], error: message };
    }
  }

  // The page's one request; every later caller gets its result.
  function load(): Promise<Loaded> {
    request ??= fetchOnce().then((loaded) => (result = loaded));
    return request;
  }

  function useHomeData(): HomeData {
    const [loaded, setLoaded] = useState<Loaded | null>(result);
    useEffect(() => {
      if (loaded) return;
      let mounted = true;
      void load().then((value) => {
        if (mounted) setLoaded(value);
      });
      return () => {
        mounted = false;
      };
    }, [loaded]);
    return {
      partners: loaded?.partners ?? [],
      news: [],
      changelog: [],
      isLoading: loaded === null,
      error: loaded?.error ?? null,
    };
  }

  return { load, useHomeData };
}

const pageHomeData = createHomeData({
  invoke: (name, args) => launcherInvoke(name, args),
  log: pageLog,
  webServiceUrl: resolveWebServiceUrl,
});

export const useHomeData = pageHomeData.useHomeData;
