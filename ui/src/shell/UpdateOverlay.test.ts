import { describe, expect, it } from 'vitest';
import { overlayView } from './UpdateOverlay';
import type { UpdateProgress } from './updateGate';

describe('update overlay', () => {
  it.each<[UpdateProgress, string, string]>([
    [{ status: 'checking' }, 'Checking for updates', 'Please wait...'],
    [{ status: 'available', version: '2.2.0', currentVersion: '2.1.1' }, 'Update available!', 'Version 2.2.0 (current: 2.1.1)'],
    [{ status: 'available', version: '2.2.0' }, 'Update available!', 'Version 2.2.0'],
    [{ status: 'downloading', version: '2.2.0', progress: 40 }, 'Downloading update', 'Version 2.2.0'],
    [{ status: 'downloading', progress: 0 }, 'Downloading update', 'Please wait...'],
    [{ status: 'installing' }, 'Installing update', 'Almost done...'],
    [{ status: 'restarting' }, 'Restarting', 'Orvalis will restart momentarily'],
    [{ status: 'error', error: 'signature does not verify' }, 'Update failed', 'signature does not verify'],
    [{ status: 'error' }, 'Update failed', 'An error occurred'],
  ])('%o shows "%s" / "%s"', (progress, title, subtitle) => {
    const view = overlayView(progress);
    expect(view?.title).toBe(title);
    expect(view?.subtitle).toBe(subtitle);
  });

  it('draws nothing once up to date', () => {
    expect(overlayView({ status: 'up-to-date' })).toBeNull();
  });
});
