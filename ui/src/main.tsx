import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { startAnalytics, stopAnalytics } from './lib/analytics';
import { invoke, listen } from './lib/bridge';
import { pageLog } from './lib/pageLog';
import { markStartup, STARTUP_MARKS } from './lib/startupMarks';
import { startSessionTracking, stopSessionTracking } from './services/sessionTracking';
import { bootPage } from './shell/boot';
import { trackWindowDiagonal } from './shell/windowDiagonal';
// The page's faces come with it (served from the launcher's own scheme):
// Inter for the Latin, Greek and Cyrillic scripts, Noto Sans for Hindi.
import '@fontsource-variable/inter/wght.css';
import '@fontsource-variable/noto-sans-devanagari/wght.css';
import './styles.css';

// The same door the page uses, reachable from the developer console and the
// end-to-end tests; it grants nothing the page does not already have.
Object.defineProperty(window, '__ORVALIS_BRIDGE__', { value: Object.freeze({ invoke, listen }) });

markStartup(STARTUP_MARKS.entry);
trackWindowDiagonal(window, document.documentElement);

const rootElement = document.getElementById('root')!;

bootPage({
  listen,
  log: pageLog,
  console,
  usageEvents: { start: startAnalytics, stop: stopAnalytics },
  session: { start: startSessionTracking, stop: stopSessionTracking },
  onUnload: (handler) => window.addEventListener('beforeunload', handler),
  render: () =>
    createRoot(rootElement).render(
      <StrictMode>
        <App />
      </StrictMode>,
    ),
  rootHasChildren: () => rootElement.hasChildNodes(),
  splash: () => document.getElementById('splash'),
  nextFrame: (callback) => void requestAnimationFrame(callback),
  later: (callback, ms) => void setTimeout(callback, ms),
});
