// Performance marks along the page's way to its first screen, read by the
// start-up benchmark through the web view's developer tools to tell where
// the time goes. Each is set once per page load, at the first time reached.
export const STARTUP_MARKS = {
  entry: 'page-entry',
  updateGateOpen: 'update-gate-open',
  javaGatePassed: 'java-gate-passed',
  shellMounted: 'shell-mounted',
  homeDrawn: 'home-drawn',
} as const;

export type StartupMark = (typeof STARTUP_MARKS)[keyof typeof STARTUP_MARKS];

export function markStartup(name: StartupMark): void {
  if (typeof performance === 'undefined' || typeof performance.mark !== 'function') return;
  if (performance.getEntriesByName(name, 'mark').length > 0) return;
  performance.mark(name);
}
