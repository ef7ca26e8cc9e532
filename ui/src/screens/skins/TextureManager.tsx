// The skins and capes dialog: three slots of each on the maker's web
// service, one of each active, a 3D preview of the result and the switch
// that shows custom textures in every profile.

import { useCallback, useEffect, useRef, useState } from 'react';
import { Check, Loader2, Trash2, Upload } from 'lucide-react';
import { Button } from '../../components/Button';
import { useToast } from '../../components/Toast';
import { Modal } from '../../components/ui/dialog';
import { cn } from '../../lib/utils';
import type { SkinViewerHandle } from '../home/SkinViewer3D';
import { useSkinsDeps, type SkinsDeps } from './skinsDeps';
import {
  SLOTS,
  activeSlot,
  parseTextureList,
  slotEntry,
  textureImageUrl,
  uploadRefusal,
  type TextureBases,
  type TextureList,
  type TextureType,
} from './textures';

export interface TextureManagerProps {
  username: string;
  accountId?: string;
  mojangSkinUrl?: string | null;
  isOpen: boolean;
  onClose: () => void;
}

type Tab = 'skins' | 'capes';
interface BusyKey {
  type: TextureType;
  slot: number;
}

const PREVIEW_MIN = { width: 200, height: 300 };
const FALLBACK_SKIN = '/steve.png';

const TEXTS = {
  skin: {
    selectTitle: 'Select skin',
    uploaded: 'Skin uploaded successfully',
    activated: 'Skin activated',
    deleted: 'Skin deleted',
    upload: 'Upload custom skins',
    format: '(64×64 PNG, max 10 KB)',
    visible: '. The active skin is visible to other players.',
  },
  cape: {
    selectTitle: 'Select cape',
    uploaded: 'Cape uploaded successfully',
    activated: 'Cape activated',
    deleted: 'Cape deleted',
    upload: 'Upload custom capes',
    format: '(64×32 PNG, max 10 KB)',
    visible: '. The active cape is visible to other players.',
  },
} as const;

function messageOf(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}

function sameKey(key: BusyKey | null, type: TextureType, slot: number): boolean {
  return !!key && key.type === type && key.slot === slot;
}

// Brings the preview's skin and cape up to date, falling back along the
// dialog's order; a disposed preview is left alone.
async function updatePreview(
  viewer: SkinViewerHandle,
  deps: SkinsDeps,
  list: TextureList | null,
  username: string,
  stamp: number,
  mojangSkinUrl: string | null | undefined,
  bases: TextureBases,
): Promise<void> {
  const alive = () => !viewer.disposed;
  const { log } = deps;
  let shown = false;
  const skin = activeSlot(list, 'skin');
  if (skin !== null) {
    try {
      const image = await deps.loadImage(textureImageUrl(list, username, 'skin', skin, stamp, bases)!);
      if (!alive()) return;
      await viewer.showSkin(image);
      shown = true;
      log.debug('[TextureManager] Loaded active skin for 3D viewer');
    } catch (error) {
      log.warn(`[TextureManager] Failed to load active skin: ${messageOf(error, String(error))}`);
    }
  }
  if (!shown && mojangSkinUrl) {
    try {
      const image = await deps.loadImage(mojangSkinUrl);
      if (!alive()) return;
      await viewer.showSkin(image);
      shown = true;
      log.debug('[TextureManager] Loaded Mojang skin for 3D viewer');
    } catch (error) {
      log.warn(`[TextureManager] Failed to load Mojang skin: ${messageOf(error, String(error))}`);
    }
  }
  if (!shown) {
    try {
      const image = await deps.loadImage(FALLBACK_SKIN);
      if (!alive()) return;
      await viewer.showSkin(image);
      log.debug('[TextureManager] Using steve.png fallback');
    } catch {
      if (!alive()) return;
      await viewer.showSkin(deps.defaultSkin());
      log.debug('[TextureManager] Using canvas Steve fallback');
    }
  }
  if (!alive()) return;
  const cape = activeSlot(list, 'cape');
  if (cape !== null) {
    try {
      const image = await deps.loadImage(textureImageUrl(list, username, 'cape', cape, stamp, bases)!);
      if (!alive()) return;
      await viewer.showCape(image);
      log.debug('[TextureManager] Loaded active cape for 3D viewer');
    } catch (error) {
      log.warn(`[TextureManager] Failed to load active cape: ${messageOf(error, String(error))}`);
    }
  } else {
    viewer.removeCape();
  }
}

export function TextureManager({ username, accountId, mojangSkinUrl, isOpen, onClose }: TextureManagerProps) {
  const deps = useSkinsDeps();
  const { showToast } = useToast();
  const [tab, setTab] = useState<Tab>('skins');
  const [list, setList] = useState<TextureList | null>(null);
  const [bases, setBases] = useState<TextureBases | null>(null);
  const [loading, setLoading] = useState(false);
  const [stamp, setStamp] = useState(0);
  const [skinsEnabled, setSkinsEnabled] = useState(false);
  const [switching, setSwitching] = useState(false);
  const [uploading, setUploading] = useState<BusyKey | null>(null);
  const [activating, setActivating] = useState<BusyKey | null>(null);
  const [deleting, setDeleting] = useState<BusyKey | null>(null);
  const previewArea = useRef<HTMLDivElement | null>(null);
  const viewerRef = useRef<SkinViewerHandle | null>(null);
  const [viewerReady, setViewerReady] = useState(0);

  const loadList = useCallback(
    async (showLoading: boolean) => {
      if (showLoading) setLoading(true);
      try {
        const [answer, known] = await Promise.all([deps.service.getTextures(username), deps.bases()]);
        setBases(known);
        setList(parseTextureList(answer));
      } catch (error) {
        deps.log.error('Failed to load textures:', messageOf(error, String(error)));
        showToast('Failed to load textures', 'error');
      } finally {
        if (showLoading) setLoading(false);
      }
    },
    [deps, username, showToast],
  );

  // Opening: the switch, the list and, a moment later, the preview.
  useEffect(() => {
    if (!isOpen) return;
    let closed = false;
    setList(null);
    setStamp(deps.now());
    deps
      .invoke<boolean>('get_skins_enabled')
      .then((enabled) => !closed && setSkinsEnabled(enabled === true))
      .catch(() => !closed && setSkinsEnabled(false));
    void loadList(true);
    const timer = setTimeout(() => {
      const area = previewArea.current;
      if (closed || !area) return;
      const canvas = document.createElement('canvas');
      area.appendChild(canvas);
      const width = Math.max(PREVIEW_MIN.width, area.clientWidth);
      const height = Math.max(PREVIEW_MIN.height, area.clientHeight);
      deps
        .createViewer(canvas, { width, height, zoom: 0.8, fov: 50, autoRotate: true, autoRotateSpeed: 0 })
        .then((viewer) => {
          if (closed) {
            viewer.dispose();
            canvas.remove();
            return;
          }
          viewerRef.current = viewer;
          deps.log.debug(`[TextureManager] 3D preview created (${width}x${height})`);
          setViewerReady((n) => n + 1);
        })
        .catch((error) => {
          canvas.remove();
          deps.log.error('[TextureManager] Failed to create 3D preview:', messageOf(error, String(error)));
        });
    }, deps.previewDelayMs);
    return () => {
      closed = true;
      clearTimeout(timer);
      const viewer = viewerRef.current;
      viewerRef.current = null;
      if (viewer) {
        viewer.dispose();
        viewer.canvas.remove();
      }
    };
  }, [isOpen, deps, loadList]);

  // Keep the preview's textures current.
  useEffect(() => {
    const viewer = viewerRef.current;
    if (!isOpen || !viewer || viewer.disposed) return;
    deps.nextFrame(() => {
      if (viewer.disposed) return;
      const known = bases ?? { fileHost: '', webService: '' };
      void updatePreview(viewer, deps, list, username, stamp, mojangSkinUrl, known);
    });
  }, [isOpen, viewerReady, list, username, stamp, mojangSkinUrl, bases, deps]);

  const changeActiveSkin = async (skinUrl: string | null) => {
    if (!accountId) return;
    await deps.invoke('update_account_active_skin', { accountId, skinUrl });
    await deps.reloadAccounts();
    deps.notifyAccountChanged();
  };

  const activate = async (type: TextureType, slot: number) => {
    setActivating({ type, slot });
    try {
      await deps.service.activateTexture(username, type, slot);
      if (type === 'skin' && accountId) {
        const known = bases ?? (await deps.bases());
        await changeActiveSkin(textureImageUrl(list ?? { skins: [], capes: [] }, username, 'skin', slot, null, known));
      }
      showToast(TEXTS[type].activated, 'success');
      setStamp(deps.now());
      await loadList(false);
    } catch (error) {
      deps.log.error('Activation error:', messageOf(error, String(error)));
      showToast(messageOf(error, 'Activation failed'), 'error');
    } finally {
      setActivating(null);
    }
  };

  const upload = async (type: TextureType, slot: number) => {
    setUploading({ type, slot });
    try {
      const path = await deps.invoke<string | null>('show_file_dialog', {
        title: TEXTS[type].selectTitle,
        filters: [{ name: 'PNG Image', extensions: ['png'] }],
      });
      if (!path) return;
      const bytes = new Uint8Array(await deps.invoke<number[]>('read_file_bytes', { path }));
      const refusal = uploadRefusal(bytes);
      if (refusal) throw new Error(`Upload failed: ${refusal}`);
      await deps.service.uploadTexture(username, type, slot, new Blob([bytes], { type: 'image/png' }));
      showToast(TEXTS[type].uploaded, 'success');
      setStamp(deps.now());
      await activate(type, slot);
    } catch (error) {
      deps.log.error('Upload error:', messageOf(error, String(error)));
      showToast(messageOf(error, 'Upload failed'), 'error');
    } finally {
      setUploading(null);
    }
  };

  const remove = async (type: TextureType, slot: number) => {
    setDeleting({ type, slot });
    try {
      const wasActive = slotEntry(list, type, slot)?.isActive === true;
      await deps.service.deleteTexture(username, type, slot);
      if (type === 'skin' && wasActive && accountId) await changeActiveSkin(null);
      showToast(TEXTS[type].deleted, 'success');
      setStamp(deps.now());
      await loadList(false);
    } catch (error) {
      deps.log.error('Delete error:', messageOf(error, String(error)));
      showToast(messageOf(error, 'Failed to delete texture'), 'error');
    } finally {
      setDeleting(null);
    }
  };

  const toggleSkins = async () => {
    if (switching) return;
    setSwitching(true);
    const enabled = !skinsEnabled;
    try {
      await deps.invoke('set_skins_enabled', { enabled });
      setSkinsEnabled(enabled);
      showToast(
        enabled ? 'Custom skins & capes enabled for all profiles' : 'Custom skins & capes disabled for all profiles',
        'success',
      );
    } catch (error) {
      deps.log.error('Failed to toggle skins enabled:', messageOf(error, String(error)));
      showToast('Failed to update skins setting', 'error');
    } finally {
      setSwitching(false);
    }
  };

  if (!isOpen) return null;

  const type: TextureType = tab === 'skins' ? 'skin' : 'cape';
  const texts = TEXTS[type];

  const slotCard = (slot: number, index: number) => {
    const entry = slotEntry(list, type, slot);
    const busy = sameKey(uploading, type, slot) || sameKey(activating, type, slot) || sameKey(deleting, type, slot);
    const image = entry && bases ? textureImageUrl(list, username, type, slot, stamp, bases) : null;
    const spin = (key: BusyKey | null) => sameKey(key, type, slot);
    return (
      <div
        key={`${type}-${slot}`}
        data-testid={`texture-slot-${type}-${slot}`}
        style={{ animationDelay: `${index * 60}ms` }}
        className={cn(
          'flex flex-col items-center gap-2 rounded-lg border p-3',
          entry?.isActive ? 'border-ov-orange' : 'border-white/10',
        )}
      >
        <div className="flex w-full items-center justify-between text-sm">
          <span>{`Slot ${slot}`}</span>
          {entry?.isActive && <span className="rounded bg-ov-orange px-1.5 text-xs text-black">Active</span>}
        </div>
        {entry ? (
          image && (
            <img
              src={image}
              alt={`${type} ${slot}`}
              className={cn('object-contain [image-rendering:pixelated]', type === 'skin' ? 'size-20' : 'h-10 w-20')}
            />
          )
        ) : (
          <div className={cn('rounded border border-dashed border-white/20', type === 'skin' ? 'size-20' : 'h-10 w-20')} />
        )}
        <div className="flex gap-1">
          {entry && !entry.isActive && (
            <Button size="sm" disabled={busy} onClick={() => void activate(type, slot)}>
              {spin(activating) ? <Loader2 className="size-3 animate-spin" /> : <Check className="size-3" />}
              Use
            </Button>
          )}
          <Button size="sm" variant="outline" disabled={busy} onClick={() => void upload(type, slot)}>
            {spin(uploading) ? <Loader2 className="size-3 animate-spin" /> : <Upload className="size-3" />}
            {entry ? 'Replace' : 'Upload'}
          </Button>
          {entry && (
            <Button
              size="icon-sm"
              variant="destructive"
              aria-label={`Delete ${type} ${slot}`}
              disabled={busy}
              onClick={() => void remove(type, slot)}
            >
              {spin(deleting) ? <Loader2 className="size-3 animate-spin" /> : <Trash2 className="size-3" />}
            </Button>
          )}
        </div>
      </div>
    );
  };

  return (
    <Modal
      open={isOpen}
      onClose={onClose}
      title="Skins & Capes"
      description={username}
      testId="texture-manager"
      backdropTestId="texture-manager-backdrop"
      className="w-[52rem]"
    >
      <div className="flex items-center justify-between rounded-lg border border-white/10 p-3">
        <div>
          <p className="font-medium">Custom Textures</p>
          <p className="text-xs text-muted-foreground">
            {skinsEnabled
              ? 'Your skins & capes are visible to other Orvalis players'
              : 'Enable to show your custom skins & capes in-game'}
          </p>
        </div>
        <button
          type="button"
          role="switch"
          aria-checked={skinsEnabled}
          aria-label="Custom Textures"
          disabled={switching}
          onClick={() => void toggleSkins()}
          className={cn('h-6 w-11 rounded-full transition-colors', skinsEnabled ? 'bg-ov-orange' : 'bg-white/20')}
        >
          <span className={cn('block size-5 rounded-full bg-white transition-transform', skinsEnabled ? 'translate-x-5' : 'translate-x-0.5')} />
        </button>
      </div>
      <div className="flex gap-4">
        <div className="flex w-[260px] shrink-0 flex-col items-center gap-2">
          <div ref={previewArea} data-testid="texture-preview" className="min-h-[300px] w-full" />
          <p className="text-xs text-muted-foreground">3D Preview</p>
        </div>
        <div className="flex min-w-0 flex-1 flex-col gap-3">
          <div role="tablist" className="flex gap-2">
            {(['skins', 'capes'] as const).map((name) => (
              <button
                key={name}
                type="button"
                role="tab"
                aria-selected={tab === name}
                onClick={() => setTab(name)}
                className={cn('rounded px-3 py-1 text-sm', tab === name ? 'bg-ov-orange text-black' : 'bg-white/10')}
              >
                {name === 'skins' ? 'Skins' : 'Capes'}
              </button>
            ))}
          </div>
          {loading ? (
            <div className="flex items-center gap-2 text-sm">
              <Loader2 className="size-4 animate-spin" />
              Loading textures…
            </div>
          ) : (
            <>
              <p className="text-sm">
                {texts.upload} <span className="text-muted-foreground">{texts.format}</span>
                {texts.visible}
              </p>
              <p className="text-xs text-muted-foreground">
                Skins and capes are heavily cached to reduce server load. Changes may take up to a few hours to become
                visible to other players. To refresh your own view, clear the texture cache from your player card.
              </p>
              <div className="grid grid-cols-3 gap-3">{SLOTS.map((slot, index) => slotCard(slot, index))}</div>
            </>
          )}
        </div>
      </div>
    </Modal>
  );
}
