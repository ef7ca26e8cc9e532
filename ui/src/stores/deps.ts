// What the stores need from the outside world; the page wires in the
// launcher bridge, the page logger and the usage-event client, tests wire in
// fakes.

import type { InvokeFn, ListenFn } from '../lib/bridge';
import type { PageLog } from '../lib/pageLog';

export type TrackFn = (eventType: string, properties?: Record<string, unknown>) => void;

export interface StoreDeps {
  invoke: InvokeFn;
  listen: ListenFn;
  log: PageLog;
  track: TrackFn;
  // Wall-clock milliseconds.
  now: () => number;
}

// Failures become their plain text, as the launcher sent them.
export function failureText(error: unknown): string {
  return String(error);
}
