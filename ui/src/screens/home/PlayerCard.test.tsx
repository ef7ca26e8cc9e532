// @vitest-environment jsdom
import { act, cleanup, configure, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';
import { useSyncExternalStore } from 'react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { notifyAccountChanged } from '../../accounts/events';
import { I18nProvider } from '../../i18n';
import type { Account, Profile } from '../../lib/types';
import { makeSkinsBed, SkinsWrapper, TEST_BASES, type SkinsBed } from '../skins/skinsTestbed';
import { CARD_VIEWER, memoryLabel, PlayerCard, PlayerCardDepsProvider, viewerFit, type PlayerCardState } from './PlayerCard';
import { WEBGL_ABSENCE, WEBGL_UNAVAILABLE } from './SkinViewer3D';

MotionGlobalConfig.skipAnimations = true;
// Room for a busy machine: waits end as soon as their condition holds.
configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 30_000 });
afterEach(() => cleanup());

const profile = (overrides: Partial<Profile> = {}): Profile => ({
  id: 'p1',
  name: 'Survival',
  accountId: '',
  version: '1.21.4',
  javaPath: '',
  memory: 3072,
  createdAt: '2026-01-01T00:00:00Z',
  modLoader: 'fabric',
  ...overrides,
});

const account = (overrides: Partial<Account['profile']> = {}, type: Account['type'] = 'MICROSOFT'): Account => ({
  id: 'acc-1',
  type,
  profile: { username: 'Steve', uuid: 'u-1', ...overrides },
  authState: 'authenticated',
  createdAt: '',
  lastUsedAt: '',
});

function cardStore(initial: Partial<PlayerCardState>) {
  let state: PlayerCardState = {
    profiles: [],
    selectedProfile: null,
    selectProfile: vi.fn(),
    isGameRunning: false,
    hide3dViewer: false,
    toggleLogs: vi.fn(),
    ...initial,
  };
  const listeners = new Set<() => void>();
  return {
    get: () => state,
    set(next: Partial<PlayerCardState>) {
      state = { ...state, ...next };
      listeners.forEach((l) => l());
    },
    use: () =>
      useSyncExternalStore(
        (l) => {
          listeners.add(l);
          return () => listeners.delete(l);
        },
        () => state,
      ),
  };
}

function mount(bed: SkinsBed, initial: Partial<PlayerCardState>, accounts: Account[], active: string | null = 'acc-1') {
  const store = cardStore(initial);
  const manager = {
    getAccount: (id: string) => accounts.find((a) => a.id === id),
    getActiveAccount: () => accounts.find((a) => a.id === active) ?? null,
  };
  render(
    <MemoryRouter>
      <I18nProvider usageEvents={{ setLanguage: () => undefined, track: () => undefined } as never}>
        <SkinsWrapper bed={bed}>
          <PlayerCardDepsProvider deps={{ useCardState: store.use, accounts: () => manager }}>
            <PlayerCard>
              <button type="button">Play</button>
            </PlayerCard>
          </PlayerCardDepsProvider>
        </SkinsWrapper>
      </I18nProvider>
    </MemoryRouter>,
  );
  return store;
}

const card = () => screen.getByTestId('player-card');
const shownSource = async (source: string) => waitFor(() => expect(card().getAttribute('data-skin-source')).toBe(source));

describe('player card content', () => {
  it('shows the player, the profile and its chips, with the foot below', () => {
    const bed = makeSkinsBed();
    mount(bed, { selectedProfile: profile(), profiles: [profile()], hide3dViewer: true }, [account()]);
    expect(screen.getByTestId('player-card-username').textContent).toBe('Steve');
    expect(screen.getByText('Online')).toBeTruthy();
    expect(screen.getByText('Survival')).toBeTruthy();
    expect(screen.getByText('1.21.4')).toBeTruthy();
    expect(screen.getByText('fabric').className).toContain('type-fabric');
    expect(screen.getByText('Java 21+')).toBeTruthy();
    expect(screen.getByText('3.0GB')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Play' })).toBeTruthy();
  });

  it('keeps the Play area in a layer above the 3D model, which draws in a layer of its own', async () => {
    const bed = makeSkinsBed();
    mount(bed, { selectedProfile: profile(), profiles: [profile()] }, [account()]);
    await waitFor(() => expect(screen.getByTestId('player-card-viewer').querySelector('canvas')).not.toBeNull());
    const play = screen.getByRole('button', { name: 'Play' }).closest('[data-testid="player-card-play"]') as HTMLElement;
    const model = screen.getByTestId('player-card-viewer').parentElement!;
    // Both positioned with a z-index: each is a stacking layer of the card,
    // so a canvas reaching out of the model's box stays under the button.
    for (const layer of [play, model]) {
      expect(getComputedStyle(layer).position).toBe('relative');
      expect(getComputedStyle(layer).zIndex).toMatch(/^\d+$/);
    }
    expect(Number(getComputedStyle(play).zIndex)).toBeGreaterThan(Number(getComputedStyle(model).zIndex));
    expect(model.compareDocumentPosition(play) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });

  it.each([
    [3072, '3.0GB'],
    [2560, '2.5GB'],
    [1024, '1.0GB'],
  ])('memory %i reads %s', (memory, label) => {
    expect(memoryLabel(memory)).toBe(label);
  });

  it('shows a placeholder leading to the profiles without a selected profile', () => {
    const bed = makeSkinsBed();
    mount(bed, {}, [account()]);
    expect(screen.getByText('No Profile Selected')).toBeTruthy();
    expect(screen.getByText('Select a profile to start playing')).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Create Profile' }).getAttribute('href')).toBe('/profiles');
    expect(screen.getByRole('button', { name: 'Play' })).toBeTruthy();
  });

  it('shows "Unknown" and "Offline" for a profile whose account was removed, and loads no skin', async () => {
    const bed = makeSkinsBed();
    mount(bed, { selectedProfile: profile({ accountId: 'gone', modLoader: undefined }) }, [account()]);
    expect(screen.getByTestId('player-card-username').textContent).toBe('Unknown');
    expect(screen.getByText('Offline')).toBeTruthy();
    expect(screen.getByText('vanilla').className).toContain('type-vanilla');
    await waitFor(() => expect(screen.queryByTestId('player-card-loading')).toBeNull());
    expect(bed.service.getTextures).not.toHaveBeenCalled();
    expect(bed.viewers.every((v) => v.skin === null)).toBe(true);
    expect((screen.getByRole('button', { name: /Skins/ }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('hands the log viewer button to the log store and opens the skins dialog for the shown player', async () => {
    const bed = makeSkinsBed();
    const store = mount(bed, { selectedProfile: profile(), hide3dViewer: true }, [account({ skinUrl: 'https://textures.minecraft.net/texture/v' })]);
    fireEvent.click(screen.getByRole('button', { name: /Console/ }));
    expect(store.get().toggleLogs).toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: /Skins/ }));
    expect(await screen.findByRole('dialog', { name: 'Skins & Capes' })).toBeTruthy();
    await waitFor(() => expect(bed.service.getTextures).toHaveBeenCalledWith('Steve'));
  });
});

describe('player card 3D view', () => {
  it('shows the custom skin and the vendor cape, paused until hovered', async () => {
    const bed = makeSkinsBed();
    bed.service.put('Steve', 'skin', 2, true);
    bed.service.put('Steve', 'cape', 1, true);
    mount(bed, { selectedProfile: profile() }, [
      account({ skinUrl: 'https://textures.minecraft.net/texture/s', capeUrl: 'https://textures.minecraft.net/texture/c' }),
    ]);
    expect(screen.getByTestId('player-card-loading')).toBeTruthy();
    await shownSource('custom');
    const viewer = bed.viewers[0];
    expect(viewer.skin).toBe(`${TEST_BASES.fileHost}/textures/storage/Steve_skin_2.png`);
    expect(viewer.cape).toBe('https://textures.minecraft.net/texture/c');
    expect(viewer.options).toMatchObject({ zoom: 0.7, fov: 45, autoRotate: false, autoRotateSpeed: 0, playerY: -6, cameraTarget: [0, -3, 0] });
    expect(viewer.options.width).toBeGreaterThanOrEqual(160);
    expect(viewer.options.height).toBeGreaterThanOrEqual(240);
    expect(screen.queryByTestId('player-card-loading')).toBeNull();
    await waitFor(() => expect(viewer.paused).toBe(true));
    fireEvent.pointerEnter(screen.getByTestId('player-card-viewer'));
    expect(viewer.paused).toBe(false);
    fireEvent.pointerLeave(screen.getByTestId('player-card-viewer'));
    expect(viewer.paused).toBe(true);
  });

  it.each([
    ['the account active skin before its vendor skin', { activeSkinUrl: '/a.png', skinUrl: '/v.png' }, [], 'account', '/a.png'],
    ['the bundled skin without any', {}, [], 'fallback', '/steve.png'],
    ['the painted skin when the bundled one is missing', {}, ['/steve.png'], 'canvas', 'canvas'],
    ['the painted skin when every picture fails', { skinUrl: '/v.png' }, ['/v.png', '/steve.png'], 'canvas', 'canvas'],
  ])('falls back to %s', async (_name, pictures, broken, source, skin) => {
    const bed = makeSkinsBed();
    broken.forEach((b) => bed.brokenImages.add(b));
    mount(bed, { selectedProfile: profile() }, [account(pictures, 'OFFLINE')]);
    await shownSource(source);
    expect(bed.viewers[0].skin).toBe(skin);
  });

  it('goes on with the account pictures when the texture list cannot be read', async () => {
    const bed = makeSkinsBed();
    bed.service.failList = true;
    mount(bed, { selectedProfile: profile() }, [account({ skinUrl: '/v.png' })]);
    await shownSource('account');
  });

  it('makes its viewer only after its first frame was drawn and the page is idle', async () => {
    vi.useFakeTimers();
    try {
      const idle: Array<() => void> = [];
      const bed = makeSkinsBed({
        afterDrawnAndIdle: (callback) => {
          idle.push(callback);
          return () => idle.splice(idle.indexOf(callback), 1);
        },
      });
      mount(bed, { selectedProfile: profile() }, [account()]);
      await act(async () => vi.advanceTimersByTime(2000));
      expect(bed.viewers).toHaveLength(0);
      expect(screen.getByTestId('player-card-loading')).toBeTruthy();
      expect(idle).toHaveLength(1);
      await act(async () => idle.shift()!());
      expect(bed.viewers).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it('never makes a viewer while the 3D view is hidden', async () => {
    vi.useFakeTimers();
    try {
      const bed = makeSkinsBed();
      mount(bed, { selectedProfile: profile(), hide3dViewer: true }, [account()]);
      expect(screen.queryByTestId('player-card-loading')).toBeNull();
      await act(async () => vi.advanceTimersByTime(2000));
      expect(bed.viewers).toHaveLength(0);
    } finally {
      vi.useRealTimers();
    }
  });

  it('gives the graphics to the game while it runs and comes back after it stops', async () => {
    const bed = makeSkinsBed();
    const store = mount(bed, { selectedProfile: profile() }, [account()]);
    await shownSource('fallback');
    act(() => store.set({ isGameRunning: true }));
    expect(bed.viewers[0].disposed).toBe(true);
    expect(bed.viewers[0].canvas.isConnected).toBe(false);
    expect(screen.queryByTestId('player-card-loading')).toBeNull();
    act(() => store.set({ isGameRunning: false }));
    expect(screen.getByTestId('player-card-loading')).toBeTruthy();
    await waitFor(() => expect(bed.viewers).toHaveLength(2));
    await waitFor(() => expect(bed.viewers[1].skin).toBe('/steve.png'));
    expect(bed.viewers[1].disposed).toBe(false);
  });

  it('builds the viewer again when the accounts change or the profile changes', async () => {
    const bed = makeSkinsBed();
    const store = mount(bed, { selectedProfile: profile() }, [account()]);
    await shownSource('fallback');
    bed.service.put('Steve', 'skin', 1, true);
    act(() => notifyAccountChanged());
    expect(bed.viewers[0].disposed).toBe(true);
    await waitFor(() => expect(bed.viewers[1]?.skin).toBe(`${TEST_BASES.fileHost}/textures/storage/Steve_skin_1.png`));

    act(() => store.set({ selectedProfile: profile({ id: 'p2', name: 'Creative' }) }));
    expect(bed.viewers[1].disposed).toBe(true);
    await waitFor(() => expect(bed.viewers[2]?.skin).toBe(`${TEST_BASES.fileHost}/textures/storage/Steve_skin_1.png`));
    expect(bed.viewers.filter((v) => !v.disposed)).toHaveLength(1);
  });

  it('disposes the viewer when the card goes away', async () => {
    const bed = makeSkinsBed();
    mount(bed, { selectedProfile: profile() }, [account()]);
    await shownSource('fallback');
    cleanup();
    expect(bed.viewers[0].disposed).toBe(true);
  });
});

describe('the 3D model in the card', () => {
  it.each([
    // A roomy card: the viewer takes it whole.
    [{ width: 600, height: 400 }, { width: 600, height: 400, scale: 1, left: 0 }],
    // A short card (the smallest window with the error panel): the viewer
    // keeps its smallest height and is shown scaled down to the card, centred.
    [{ width: 600, height: 150 }, { width: 600, height: CARD_VIEWER.minHeight, scale: 0.625, left: 112.5 }],
    [{ width: 120, height: 300 }, { width: CARD_VIEWER.minWidth, height: 300, scale: 0.75, left: 0 }],
    // Not laid out yet: nothing to fit to.
    [{ width: 0, height: 0 }, { width: CARD_VIEWER.minWidth, height: CARD_VIEWER.minHeight, scale: 1, left: 0 }],
  ])('an area of %o gives %o', (area, fit) => expect(viewerFit(area)).toEqual(fit));

  it('fits the model to a card that becomes short and grows again', async () => {
    const observers: Array<(box: { width: number; height: number }) => void> = [];
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(private readonly callback: ResizeObserverCallback) {
          observers.push((box) => this.callback([{ contentRect: box } as ResizeObserverEntry], this as never));
        }
        observe() {}
        disconnect() {}
      },
    );
    try {
      const bed = makeSkinsBed();
      mount(bed, { selectedProfile: profile() }, [account()]);
      act(() => observers.forEach((report) => report({ width: 600, height: 150 })));
      await shownSource('fallback');
      const viewer = bed.viewers[0];
      expect(viewer.sizes).toEqual([[600, CARD_VIEWER.minHeight]]);
      expect(viewer.canvas.style.transform).toBe('scale(0.625)');
      expect(viewer.canvas.style.left).toBe('112.5px');
      act(() => observers.forEach((report) => report({ width: 600, height: 400 })));
      expect(viewer.sizes[viewer.sizes.length - 1]).toEqual([600, 400]);
      expect(viewer.canvas.style.transform).toBe('');
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('says once per page, as information, that the window has no WebGL', async () => {
    WEBGL_ABSENCE.told = false;
    const bed = makeSkinsBed({
      createViewer: async () => {
        throw new Error(WEBGL_UNAVAILABLE);
      },
    });
    // Two visits of Home.
    for (let visit = 0; visit < 2; visit++) {
      mount(bed, { selectedProfile: profile() }, [account()]);
      await waitFor(() => expect(screen.queryByTestId('player-card-loading')).toBeNull());
      cleanup();
    }
    expect(bed.logLines.filter((line) => line.startsWith('error'))).toEqual([]);
    expect(bed.logLines.filter((line) => line.includes(WEBGL_UNAVAILABLE))).toEqual([
      `info [PlayerCard] ${WEBGL_UNAVAILABLE}: the player models are not shown`,
    ]);
  });

  it('still logs any other failure to make the viewer as an error', async () => {
    const bed = makeSkinsBed({
      createViewer: async () => {
        throw new Error('context lost');
      },
    });
    mount(bed, { selectedProfile: profile() }, [account()]);
    await waitFor(() => expect(bed.logLines).toContain('error [PlayerCard] Failed to create 3D viewer: context lost'));
  });
});
