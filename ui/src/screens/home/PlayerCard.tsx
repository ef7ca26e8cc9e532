// The Home screen's large panel: who plays with which profile, the
// account's skin and cape on a 3D player model, and the buttons for the
// log viewer, the skins dialog and the choice of profile. The Play button
// and what goes with it sit at the card's foot (`children`).

import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from 'react';
import { Link } from 'react-router';
import { Box, Check, ChevronDown, Loader2, Palette, Puzzle, Terminal, UserRound } from 'lucide-react';
import { AccountManager } from '../../accounts/AccountManager';
import { onAccountChanged } from '../../accounts/events';
import { Button } from '../../components/Button';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from '../../components/DropdownMenu';
import { useTranslation } from '../../i18n';
import type { Account, Profile } from '../../lib/types';
import { getRequiredJavaMajor } from '../../lib/versions';
import { cn } from '../../lib/utils';
import { useGameStore } from '../../stores/gameStore';
import { useLogStore } from '../../stores/logStore';
import { useProfileStore } from '../../stores/profileStore';
import { useSettingsStore } from '../../stores/settingsStore';
import { TextureManager } from '../skins/TextureManager';
import { useSkinsDeps } from '../skins/skinsDeps';
import { activeSlot, parseTextureList, textureImageUrl } from '../skins/textures';
import { logViewerFailure, type SkinViewerHandle } from './SkinViewer3D';

// Stacking inside the card: the 3D model under the Play area.
const MODEL_LAYER = 0;
const PLAY_LAYER = 1;

export const CARD_VIEWER = {
  minWidth: 160,
  minHeight: 240,
  zoom: 0.7,
  fov: 45,
  playerY: -6,
  cameraTarget: [0, -3, 0] as const,
  gameStopDelayMs: 300,
  fallbackSkin: '/steve.png',
};

export interface ViewerFit {
  // The viewer's own size: the card's area, never below the minimum.
  width: number;
  height: number;
  // How its canvas is shown: scaled down to fit an area smaller than the
  // minimum, and centred across it, so the whole model stays in the card
  // above the Play button.
  scale: number;
  left: number;
}

export function viewerFit(area: { width: number; height: number }): ViewerFit {
  const width = Math.max(CARD_VIEWER.minWidth, area.width);
  const height = Math.max(CARD_VIEWER.minHeight, area.height);
  const scale = area.width > 0 && area.height > 0 ? Math.min(1, area.width / width, area.height / height) : 1;
  return { width, height, scale, left: Math.max(0, (area.width - width * scale) / 2) };
}

function placeCanvas(canvas: HTMLCanvasElement, fit: ViewerFit) {
  canvas.style.transformOrigin = '0 0';
  canvas.style.transform = fit.scale < 1 ? `scale(${fit.scale})` : '';
  canvas.style.left = `${fit.left}px`;
}

export interface PlayerCardState {
  profiles: Profile[];
  selectedProfile: Profile | null;
  selectProfile: (id: string) => Promise<void> | void;
  isGameRunning: boolean;
  hide3dViewer: boolean;
  toggleLogs: () => void;
}

export interface PlayerCardDeps {
  useCardState: () => PlayerCardState;
  accounts: () => Pick<AccountManager, 'getAccount' | 'getActiveAccount'>;
}

export const pagePlayerCardDeps: PlayerCardDeps = {
  useCardState: () => {
    const profiles = useProfileStore((s) => s.profiles);
    const selectedProfile = useProfileStore((s) => s.selectedProfile);
    const selectProfile = useProfileStore((s) => s.selectProfile);
    const isGameRunning = useGameStore((s) => s.isGameRunning);
    const hide3dViewer = useSettingsStore((s) => s.settings?.hide3dViewer ?? false);
    const toggleLogs = useLogStore((s) => s.toggleVisibility);
    return { profiles, selectedProfile, selectProfile, isGameRunning, hide3dViewer, toggleLogs };
  },
  accounts: () => AccountManager.getInstance(),
};

const PlayerCardDepsContext = createContext<PlayerCardDeps>(pagePlayerCardDeps);

export function PlayerCardDepsProvider({ deps, children }: { deps: PlayerCardDeps; children: ReactNode }) {
  return <PlayerCardDepsContext.Provider value={deps}>{children}</PlayerCardDepsContext.Provider>;
}

// "3072" → "3.0GB".
export function memoryLabel(memory: number): string {
  return `${(memory / 1024).toFixed(1)}GB`;
}

export function loaderName(profile: Profile): string {
  return profile.modLoader ? String(profile.modLoader) : 'vanilla';
}

// The profile's own account when it names one (none when that account is
// gone), else the active one.
export function cardAccount(
  profile: Profile | null,
  accounts: Pick<AccountManager, 'getAccount' | 'getActiveAccount'>,
): Account | null {
  if (profile?.accountId) return accounts.getAccount(profile.accountId) ?? null;
  return accounts.getActiveAccount();
}

export type SkinSource = 'custom' | 'account' | 'fallback' | 'canvas';

export function PlayerCard({ children }: { children?: ReactNode }) {
  const { t } = useTranslation();
  const deps = useContext(PlayerCardDepsContext);
  const skins = useSkinsDeps();
  const state = deps.useCardState();
  const { selectedProfile, isGameRunning, hide3dViewer } = state;
  const account = cardAccount(selectedProfile, deps.accounts());

  const [loading, setLoading] = useState(true);
  const [skinSource, setSkinSource] = useState<SkinSource | null>(null);
  const [dialogOpen, setDialogOpen] = useState(false);
  const areaRef = useRef<HTMLDivElement | null>(null);
  const viewerRef = useRef<SkinViewerHandle | null>(null);
  const creatingRef = useRef(false);
  const hoveringRef = useRef(false);
  const recreateAfterGame = useRef(false);
  // Kept current for the timers and callbacks below.
  const live = useRef({ state, deps, skins });
  live.current = { state, deps, skins };

  const allowed = () => {
    const { selectedProfile: profile, hide3dViewer: hidden, isGameRunning: running } = live.current.state;
    return !!profile && !hidden && !running;
  };

  const disposeViewer = useCallback(() => {
    const viewer = viewerRef.current;
    viewerRef.current = null;
    if (viewer) {
      if (!viewer.disposed) viewer.dispose();
      viewer.canvas.remove();
    }
  }, []);

  const loadTextures = useCallback(async () => {
    const { deps: cardDeps, skins: s } = live.current;
    const viewer = viewerRef.current;
    const usable = () => viewer !== null && viewer === viewerRef.current && !viewer.disposed;
    const who = cardAccount(live.current.state.selectedProfile, cardDeps.accounts());
    if (!who) {
      setLoading(false);
      return;
    }
    if (!usable()) return;
    const username = who.profile.username;
    let source: SkinSource | null = null;
    const show = async (address: string, as: 'skin' | 'cape'): Promise<boolean> => {
      try {
        const image = await s.loadImage(address);
        if (!usable()) return false;
        await (as === 'skin' ? viewer!.showSkin(image) : viewer!.showCape(image));
        return true;
      } catch {
        return false;
      }
    };

    try {
      const [answer, bases] = await Promise.all([s.service.getTextures(username), s.bases()]);
      const list = parseTextureList(answer);
      const skin = activeSlot(list, 'skin');
      if (skin !== null && (await show(textureImageUrl(list, username, 'skin', skin, null, bases)!, 'skin'))) {
        source = 'custom';
      }
      const cape = activeSlot(list, 'cape');
      if (cape !== null) await show(textureImageUrl(list, username, 'cape', cape, null, bases)!, 'cape');
    } catch {
      // No list: the account's own pictures follow.
    }
    if (!usable()) return;
    const accountSkin = who.profile.activeSkinUrl || who.profile.skinUrl;
    if (!source && accountSkin && (await show(accountSkin, 'skin'))) source = 'account';
    if (who.profile.capeUrl) await show(who.profile.capeUrl, 'cape');
    if (!source && (await show(CARD_VIEWER.fallbackSkin, 'skin'))) source = 'fallback';
    if (!usable()) return;
    if (!source) {
      await viewer!.showSkin(s.defaultSkin());
      source = 'canvas';
    }
    s.log.debug(`[PlayerCard] Skin shown for ${username}: ${source}`);
    setSkinSource(source);
    setLoading(false);
    s.nextFrame(() => {
      if (usable() && !hoveringRef.current) viewer!.pause();
    });
  }, []);

  const createViewer = useCallback(
    // The card area's size as last seen, when known.
    (size?: { width: number; height: number }) => {
      const area = areaRef.current;
      if (viewerRef.current || creatingRef.current || !area || !allowed()) return;
      creatingRef.current = true;
      const fit = viewerFit(size ?? { width: area.clientWidth, height: area.clientHeight });
      const { width, height } = fit;
      const canvas = document.createElement('canvas');
      canvas.className = 'absolute top-0 bg-transparent';
      placeCanvas(canvas, fit);
      area.appendChild(canvas);
      const { skins: s } = live.current;
      s.createViewer(canvas, {
        width,
        height,
        zoom: CARD_VIEWER.zoom,
        fov: CARD_VIEWER.fov,
        autoRotate: false,
        autoRotateSpeed: 0,
        playerY: CARD_VIEWER.playerY,
        cameraTarget: CARD_VIEWER.cameraTarget,
      })
        .then((viewer) => {
          creatingRef.current = false;
          if (!areaRef.current || !allowed()) {
            viewer.dispose();
            canvas.remove();
            return;
          }
          viewerRef.current = viewer;
          s.log.debug(`[PlayerCard] 3D viewer created (${width}x${height})`);
          s.nextFrame(() => void loadTextures());
        })
        .catch((error) => {
          creatingRef.current = false;
          canvas.remove();
          logViewerFailure(s.log, '[PlayerCard]', error);
          setLoading(false);
        });
    },
    [loadTextures],
  );

  // A new profile: a fresh viewer of the card's size. The viewer (a WebGL
  // context, the 3D library, the first textures) is made only once the
  // card's first frame has been drawn and the page is idle, so it never
  // holds back the screen around it; until then the card shows its spinner.
  const profileId = selectedProfile?.id ?? null;
  useEffect(() => {
    if (!profileId || hide3dViewer) {
      disposeViewer();
      setLoading(false);
      return;
    }
    setLoading(true);
    disposeViewer();
    let observer: ResizeObserver | null = null;
    let size: { width: number; height: number } | undefined;
    const area = areaRef.current;
    if (area && typeof ResizeObserver !== 'undefined') {
      observer = new ResizeObserver((entries) => {
        const box = entries[0]?.contentRect;
        if (!box) return;
        size = { width: box.width, height: box.height };
        const viewer = viewerRef.current;
        if (!viewer) return;
        const fit = viewerFit(size);
        viewer.resize(fit.width, fit.height);
        placeCanvas(viewer.canvas, fit);
      });
      observer.observe(area);
    }
    const cancelIdle = live.current.skins.afterDrawnAndIdle(() => {
      if (viewerRef.current) void loadTextures();
      else createViewer(size);
    });
    return () => {
      cancelIdle();
      observer?.disconnect();
    };
  }, [profileId, hide3dViewer, createViewer, disposeViewer, loadTextures]);

  // The game has the graphics hardware to itself while it runs.
  useEffect(() => {
    if (hide3dViewer) return;
    if (isGameRunning) {
      if (viewerRef.current) disposeViewer();
      recreateAfterGame.current = true;
      // No spinner over the card while the game has the viewer's place.
      setLoading(false);
      return;
    }
    if (!recreateAfterGame.current) return;
    recreateAfterGame.current = false;
    setLoading(true);
    const timer = setTimeout(() => createViewer(), CARD_VIEWER.gameStopDelayMs);
    return () => clearTimeout(timer);
  }, [isGameRunning, hide3dViewer, createViewer, disposeViewer]);

  // Another skin or account: build the viewer again.
  useEffect(
    () =>
      onAccountChanged(() => {
        const viewer = viewerRef.current;
        if (!viewer || viewer.disposed) return;
        disposeViewer();
        setLoading(true);
        createViewer();
      }),
    [createViewer, disposeViewer],
  );

  useEffect(() => () => disposeViewer(), [disposeViewer]);

  const hover = (inside: boolean) => {
    hoveringRef.current = inside;
    const viewer = viewerRef.current;
    if (!viewer || viewer.disposed) return;
    if (inside) viewer.resume();
    else viewer.pause();
  };

  if (!selectedProfile) {
    return (
      <section data-testid="player-card" className="flex min-w-0 flex-1 flex-col rounded-2xl border border-white/10 bg-ov-dark-900/80 p-6">
        <div className="flex flex-1 flex-col items-center justify-center gap-3 text-center">
          <UserRound className="size-12 text-muted-foreground" />
          <p className="text-xl font-bold">{t('home.noProfileSelected')}</p>
          <p className="text-sm text-muted-foreground">{t('home.selectProfileToPlay')}</p>
          <Button asChild>
            <Link to="/profiles">{t('home.createProfile')}</Link>
          </Button>
        </div>
        {children}
      </section>
    );
  }

  const loader = loaderName(selectedProfile);
  const username = account?.profile.username ?? 'Unknown';
  const online = account?.type === 'MICROSOFT';

  return (
    <section
      data-testid="player-card"
      data-skin-source={skinSource ?? undefined}
      className="relative flex min-w-0 flex-1 flex-col overflow-hidden rounded-2xl border border-white/10 bg-ov-dark-900"
    >
      {/* A pixel-art picture at one pixel per block, scaled up without
          smoothing. */}
      <div
        aria-hidden
        className="pointer-events-none absolute inset-0 bg-cover bg-center [image-rendering:pixelated]"
        style={{ backgroundImage: 'url(/3dbackground.png)' }}
      />
      <div aria-hidden className="pointer-events-none absolute inset-0 bg-black/60" />
      <div
        aria-hidden
        className="pointer-events-none absolute inset-0 shadow-[inset_0_0_3rem_1.5rem_var(--color-ov-dark-900)]"
      />
      <div className="pointer-events-none relative z-10 flex flex-1 flex-col justify-between gap-4 p-6">
        <div className="flex items-start justify-between gap-4">
          <div className="min-w-0">
            <div className="flex items-center gap-2">
              <span data-testid="player-card-username" className="truncate text-2xl font-bold">
                {username}
              </span>
              <span
                className={cn(
                  'rounded px-1.5 text-xs font-semibold',
                  online ? 'bg-success/20 text-success' : 'bg-white/10 text-muted-foreground',
                )}
              >
                {online ? 'Online' : 'Offline'}
              </span>
            </div>
            <p className="truncate text-sm text-muted-foreground">{selectedProfile.name}</p>
            <div className="mt-2 flex flex-wrap gap-2 text-xs">
              <span className="rounded bg-white/10 px-2 py-0.5">{selectedProfile.version}</span>
              <span className={cn('flex items-center gap-1 rounded px-2 py-0.5', `type-${loader}`)}>
                {loader === 'vanilla' ? <Box className="size-3" /> : <Puzzle className="size-3" />}
                {loader}
              </span>
              <span className="rounded bg-white/10 px-2 py-0.5">{`Java ${getRequiredJavaMajor(selectedProfile.version)}+`}</span>
              <span className="rounded bg-white/10 px-2 py-0.5">{memoryLabel(selectedProfile.memory)}</span>
            </div>
          </div>
          <div className="pointer-events-auto flex shrink-0 gap-2">
            <Button size="sm" variant="secondary" onClick={() => state.toggleLogs()}>
              <Terminal className="size-4" />
              Console
            </Button>
            <Button size="sm" variant="secondary" disabled={!account} onClick={() => setDialogOpen(true)}>
              <Palette className="size-4" />
              Skins
            </Button>
            <DropdownMenu>
              <DropdownMenuTrigger asChild>
                <Button size="sm" variant="secondary">
                  Profile
                  <ChevronDown className="size-4" />
                </Button>
              </DropdownMenuTrigger>
              <DropdownMenuContent align="end" className="min-w-[280px]">
                <DropdownMenuLabel>{t('home.selectProfile')}</DropdownMenuLabel>
                <div className="max-h-64 overflow-y-auto">
                  {state.profiles.map((profile) => (
                    <DropdownMenuItem key={profile.id} onSelect={() => void state.selectProfile(profile.id)}>
                      <div className="flex min-w-0 flex-1 flex-col">
                        <span className="flex items-center gap-2">
                          <span className="truncate">{profile.name}</span>
                          {profile.id === selectedProfile.id && <Check className="size-4 text-ov-orange" />}
                        </span>
                        <span className="text-xs text-muted-foreground">
                          {profile.version} • {loaderName(profile)}
                        </span>
                      </div>
                    </DropdownMenuItem>
                  ))}
                </div>
                <DropdownMenuSeparator />
                <DropdownMenuItem asChild>
                  <Link to="/profiles">{t('home.createNewProfile')}</Link>
                </DropdownMenuItem>
              </DropdownMenuContent>
            </DropdownMenu>
          </div>
        </div>
        {/* The model stands between the card's heading and the Play button,
            so the button never hides its legs. When the card is short (a
            small window with the error panel below it) the viewer keeps its
            smallest size and its canvas is shown scaled down to the area;
            the model draws in a layer of its own, under the Play area's. */}
        <div className="min-h-0 flex-1" style={{ position: 'relative', zIndex: MODEL_LAYER }}>
          <div
            ref={areaRef}
            data-testid="player-card-viewer"
            className="pointer-events-auto absolute inset-0"
            onPointerEnter={() => hover(true)}
            onPointerLeave={() => hover(false)}
          />
          {loading && !hide3dViewer && (
            <div data-testid="player-card-loading" className="absolute inset-0 flex items-center justify-center">
              <Loader2 className="size-8 animate-spin text-ov-orange" />
            </div>
          )}
        </div>
        <div data-testid="player-card-play" className="pointer-events-auto" style={{ position: 'relative', zIndex: PLAY_LAYER }}>
          {children}
        </div>
      </div>
      {account && (
        <TextureManager
          username={account.profile.username}
          accountId={account.id}
          mojangSkinUrl={account.profile.skinUrl ?? null}
          isOpen={dialogOpen}
          onClose={() => setDialogOpen(false)}
        />
      )}
    </section>
  );
}
