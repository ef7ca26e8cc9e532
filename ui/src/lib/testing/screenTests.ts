// The set-up every screen's page tests share: no animations, patient waits
// (a whole screen renders slowly on a busy machine), English texts, and
// nothing of one test's page, storage or timers left for the next.
import { cleanup, configure } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';
import { afterEach, beforeEach, vi } from 'vitest';

export function setUpScreenTests() {
  MotionGlobalConfig.skipAnimations = true;
  configure({ asyncUtilTimeout: 10_000 });
  vi.setConfig({ testTimeout: 30_000 });

  beforeEach(() => window.localStorage.setItem('orvalis-language', 'en'));
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    window.localStorage.clear();
  });
}
