// @vitest-environment jsdom
import { act, cleanup, fireEvent, renderHook, screen, within } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeLauncher } from '../../lib/testing/fakeLauncher';
import {
  captionsWhile,
  JAVA_TOO_OLD_REFUSAL,
  makeTestbed,
  renderScreen,
  screenTree,
  slowLaunch,
  type Testbed,
  type TestbedOptions,
} from '../home/homeTestbed';
import { partnerGridEntries, type Partner } from '../home/partners';
import { createHomeData } from '../home/useHomeData';
import PartnersScreen from './PartnersScreen';
// Loaded up front, so the screen's lazy overlay appears without waiting on the loader.
import '../home/LaunchAnimation';

MotionGlobalConfig.skipAnimations = true;
// Rendering whole screens takes a while on a busy machine.
vi.setConfig({ testTimeout: 30_000 });

const THREE: Partner[] = [
  { id: 1, name: 'One', serverIp: 'one.example', serverPort: 25601, description: 'First server' },
  { id: 2, name: 'Two', serverIp: 'two.example' },
  { id: 3, name: 'Three', serverIp: 'three.example', serverPort: 25603 },
];

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function showPartners(options: TestbedOptions = {}): Promise<Testbed> {
  const bed = makeTestbed({ installed: ['1.21.4'], partners: THREE, ...options });
  await bed.deps.accounts().initialize();
  renderScreen(bed, <PartnersScreen />, '/partners');
  await settle(100);
  return bed;
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('partner grid', () => {
  it('repeats three partners up to 30 entries, copies carrying ids 1003 to 1029', () => {
    const entries = partnerGridEntries(THREE);
    expect(entries).toHaveLength(30);
    expect(entries.map((entry) => entry.id)).toEqual([1, 2, 3, ...Array.from({ length: 27 }, (_, i) => 1003 + i)]);
    expect(entries.slice(3, 9).map((entry) => entry.name)).toEqual(['One', 'Two', 'Three', 'One', 'Two', 'Three']);
    expect(partnerGridEntries([])).toEqual([]);
  });

  it('shows 30 cards, highlights the first five, and shows status or description as text', async () => {
    await showPartners({
      handlers: {
        ping_minecraft_server: (args) => {
          if (args.host !== 'three.example') throw 'Connection failed: refused';
          return { online: 3, max: 50, motd: '§aWelcome <img src=x onerror=alert(1)>', favicon: null };
        },
      },
    });
    const cards = screen.getAllByTestId('partner-card');
    expect(cards).toHaveLength(30);
    expect(cards.map((card) => card.dataset.highlighted).filter((flag) => flag === 'true')).toHaveLength(5);
    expect(cards[4].dataset.highlighted).toBe('true');
    expect(cards[5].dataset.highlighted).toBe('false');
    const descriptions = screen.getAllByTestId('partner-description').map((line) => line.textContent);
    expect(descriptions.slice(0, 3)).toEqual(['First server', 'Join this amazing server!', 'Welcome <img src=x onerror=alert(1)>']);
    expect(document.querySelector('img[src="x"]')).toBeNull();
    const states = screen.getAllByTestId('partner-state').map((state) => state.textContent);
    // A server whose ping failed is unreachable, not checked for ever.
    expect(states.slice(0, 3)).toEqual(['Unreachable', 'Unreachable', 'Online']);
    expect(cards[2].textContent).toContain('3/50');
  });

  it('spins while the list is fetched, then says no partner is available when the fetch ends without one', async () => {
    let answer: (value: unknown) => void = () => undefined;
    await showPartners({ handlers: { fetch_api: () => new Promise((resolve) => (answer = resolve)) } });
    const card = screen.getByTestId('partners-empty');
    expect(card.dataset.loading).toBe('true');
    expect(card.textContent).toBe('Loading partner servers...');
    expect(card.querySelector('.animate-spin')).not.toBeNull();
    answer({ data: [] });
    await settle();
    expect(card.dataset.loading).toBe('false');
    expect(card.textContent).toBe('Not Available');
    expect(card.querySelector('.animate-spin')).toBeNull();
    expect(screen.queryAllByTestId('partner-card')).toHaveLength(0);
  });

  it('asks to check the connection when the service cannot be reached', async () => {
    await showPartners({
      handlers: {
        fetch_api: () => {
          throw 'Request failed: connection refused';
        },
      },
    });
    expect(screen.getByTestId('partners-empty').textContent).toBe('Could not reach the server. Please check your internet connection.');
    expect(document.querySelector('[data-testid="partners-empty"] .animate-spin')).toBeNull();
  });
});

describe('joining from the Partners screen', () => {
  it('records the copy id and joins the copied partner with the service list', async () => {
    const bed = await showPartners();
    fireEvent.click(screen.getAllByTestId('partner-card')[4]);
    await settle();
    expect(bed.launcher.tracked).toContainEqual({
      eventType: 'partner_click',
      properties: { partnerId: '1004', partnerName: 'Two', context: 'launcher_partners' },
    });
    expect(bed.launcher.callsTo('launch_game')).toEqual([
      expect.objectContaining({
        serverAddress: 'two.example',
        serverPort: 25565,
        partners: [
          { name: 'One', ip: 'one.example', port: 25601 },
          { name: 'Two', ip: 'two.example', port: 25565 },
          { name: 'Three', ip: 'three.example', port: 25603 },
        ],
      }),
    ]);
  });

  it('removes the launch overlay 4 s after it shows, however often the screen renders meanwhile', async () => {
    const bed = makeTestbed({ installed: ['1.21.4'], partners: THREE, handlers: { is_game_running: () => true } });
    await bed.deps.accounts().initialize();
    const view = renderScreen(bed, <PartnersScreen />, '/partners');
    await settle(100);
    fireEvent.click(screen.getAllByTestId('partner-card')[0]);
    await settle(100);
    expect(screen.getByTestId('launch-animation')).toBeTruthy();
    for (let tick = 0; tick < 8; tick++) {
      view.rerender(screenTree(bed, <PartnersScreen />, '/partners'));
      await settle(500);
    }
    expect(screen.queryByTestId('launch-animation')).toBeNull();
  });

  it('shows a failed precondition in the error panel, as Home does', async () => {
    const bed = await showPartners({ profiles: [], selected: null });
    fireEvent.click(screen.getAllByTestId('partner-card')[0]);
    await settle();
    const panel = screen.getByTestId('partners-error');
    expect(within(panel).getByTestId('error-title').textContent).toBe('Something Went Wrong');
    expect(within(panel).getByText('Please create a profile first')).toBeTruthy();
    expect(bed.launcher.callsTo('launch_game')).toEqual([]);
  });

  it('says why an install failed, not only that it did', async () => {
    await showPartners({
      installed: [],
      handlers: {
        download_version: () => {
          throw 'Failed to download libraries: No space left on device (os error 28)';
        },
      },
    });
    fireEvent.click(screen.getAllByTestId('partner-card')[0]);
    await settle();
    const panel = screen.getByTestId('partners-error');
    expect(within(panel).getByTestId('error-title').textContent).toBe('Not Enough Space');
  });

  it('never says "HAVE FUN!" for a refusal slower than 2 s, and keeps the refusal with its way forward until acted on', async () => {
    await showPartners({ handlers: { launch_game: slowLaunch(2500, JAVA_TOO_OLD_REFUSAL) } });
    const card = screen.getAllByTestId('partner-card')[7];
    card.focus();
    fireEvent.click(card);
    await settle();
    const captions = await captionsWhile(40, () => settle(100));
    expect(captions).toEqual(['INITIATING LAUNCH', 'LAUNCHING MINECRAFT']);
    expect(screen.queryByTestId('launch-animation')).toBeNull();
    // A toast would have left by now; the panel stays.
    await settle(10_000);
    const panel = screen.getByTestId('partners-error');
    expect(within(panel).getByTestId('error-title').textContent).toBe('Java Too Old for This Version');
    // Only an older Java is installed: the way that works is the launcher's
    // own Java, and the profile editor, with nothing newer to choose, is not offered.
    expect(within(panel).queryByTestId('error-action-editProfile')).toBeNull();
    const getJava = within(panel).getByTestId('error-action-openJavaDownload');
    expect(document.activeElement).toBe(getJava);
    fireEvent.click(getJava);
    await settle();
    expect(screen.getByText('settings screen')).toBeTruthy();
  });
});

describe('useHomeData', () => {
  it('serves every screen from one request, kept for the page', async () => {
    vi.useRealTimers();
    let answer: (value: unknown) => void = () => undefined;
    const launcher = fakeLauncher({ fetch_api: () => new Promise((resolve) => (answer = resolve)) });
    const data = createHomeData({ invoke: launcher.invoke, log: launcher.log, webServiceUrl: async () => 'http://127.0.0.1:9' });
    const first = renderHook(() => data.useHomeData());
    const second = renderHook(() => data.useHomeData());
    expect(first.result.current.isLoading).toBe(true);
    await act(async () => {
      await Promise.resolve();
      answer({ data: THREE });
      await data.load();
    });
    expect(launcher.callsTo('fetch_api')).toEqual([{ url: 'http://127.0.0.1:9/api/partners' }]);
    expect(first.result.current.partners).toHaveLength(3);
    expect(second.result.current.partners).toHaveLength(3);
    const later = renderHook(() => data.useHomeData());
    expect(later.result.current).toMatchObject({ isLoading: false, news: [], changelog: [], error: null });
    expect(launcher.callsTo('fetch_api')).toHaveLength(1);
    expect(launcher.texts('debug')).toContain('Loaded 3 partner servers from API');
  });

  it('keeps an empty list after a failed request, without asking again', async () => {
    vi.useRealTimers();
    const launcher = fakeLauncher({
      fetch_api: () => {
        throw 'Request failed: connection refused';
      },
    });
    const data = createHomeData({ invoke: launcher.invoke, log: launcher.log, webServiceUrl: async () => 'http://h' });
    await data.load();
    const view = renderHook(() => data.useHomeData());
    expect(view.result.current).toMatchObject({ partners: [], error: 'Request failed: connection refused', isLoading: false });
    await data.load();
    expect(launcher.callsTo('fetch_api')).toHaveLength(1);
    expect(launcher.texts('error')).toContain('Failed to fetch home data: Request failed: connection refused');
  });
});
