import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { invoke, listen } from './lib/bridge';
import './styles.css';

// The same door the page uses, reachable from the developer console and the
// end-to-end tests; it grants nothing the page does not already have.
Object.defineProperty(window, '__ORVALIS_BRIDGE__', { value: Object.freeze({ invoke, listen }) });

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
