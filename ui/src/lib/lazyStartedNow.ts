// A lazily loaded screen that every start shows on its way to Home: its
// script is fetched with the document (a preload link) and run as soon as
// the entry has run, while the page still waits on the launcher, so the
// screen is ready by the time it is first drawn instead of costing one more
// round of loading then.
import { lazy, type ComponentType } from 'react';

export function lazyStartedNow<P>(load: () => Promise<{ default: ComponentType<P> }>) {
  const loading = load();
  // A failed load is reported where the screen is drawn (by its boundary),
  // not as an unhandled rejection before then.
  loading.catch(() => undefined);
  return lazy(() => loading);
}
