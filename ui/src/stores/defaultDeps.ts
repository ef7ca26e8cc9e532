import { invoke, listen } from '../lib/bridge';
import { pageLog } from '../lib/pageLog';
import { analytics } from '../lib/analytics';
import type { StoreDeps } from './deps';

export const defaultStoreDeps: StoreDeps = {
  invoke,
  listen,
  log: pageLog,
  track: (eventType, properties) => analytics.track(eventType, properties),
  now: () => Date.now(),
};
