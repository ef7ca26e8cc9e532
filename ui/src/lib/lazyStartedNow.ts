// A lazily loaded screen that every start shows on its way to Home: its
// script is fetched with the document (a preload link) and run as soon as
// the entry has run, while the page still waits on the launcher. Once it
// has arrived the screen is drawn straight away; only while it is still on
// its way does it suspend to its loading boundary. (A plain lazy component
// suspends on its first drawing even when its script is there, and the
// page's boundaries then hold the loaded screen back for a moment more, so
// nothing flashes.)
import { createElement, lazy, type ComponentType } from 'react';

export function lazyStartedNow<P extends object>(load: () => Promise<{ default: ComponentType<P> }>): ComponentType<P> {
  let loaded: ComponentType<P> | null = null;
  const loading = load().then((module) => {
    loaded = module.default;
    return module;
  });
  // A failed load is reported where the screen is drawn (by its boundary),
  // not as an unhandled rejection before then.
  loading.catch(() => undefined);
  const WhileLoading = lazy(() => loading);
  function StartedNow(props: P) {
    return createElement((loaded ?? WhileLoading) as ComponentType<P>, props);
  }
  return StartedNow;
}
