// @vitest-environment jsdom
import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TextureManager, type TextureManagerProps } from './TextureManager';
import { makeSkinsBed, SkinsWrapper, TEST_BASES, type SkinsBed } from './skinsTestbed';

MotionGlobalConfig.skipAnimations = true;
// Room for a busy machine: waits end as soon as their condition holds.
configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 30_000 });

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const SKIN_URL = (name: string, slot: number) => `${TEST_BASES.fileHost}/textures/storage/${name}_skin_${slot}.png`;

function open(bed: SkinsBed, props: Partial<TextureManagerProps> = {}) {
  const onClose = vi.fn();
  const all: TextureManagerProps = { username: 'Steve', accountId: 'acc-1', mojangSkinUrl: null, isOpen: true, onClose, ...props };
  const view = render(
    <SkinsWrapper bed={bed}>
      <TextureManager {...all} />
    </SkinsWrapper>,
  );
  const rerender = (next: Partial<TextureManagerProps>) =>
    view.rerender(
      <SkinsWrapper bed={bed}>
        <TextureManager {...all} {...next} />
      </SkinsWrapper>,
    );
  return { onClose, rerender };
}

const slot = (type: string, n: number) => screen.getByTestId(`texture-slot-${type}-${n}`);

async function loaded() {
  await waitFor(() => expect(screen.queryByText('Loading textures…')).toBeNull());
  await screen.findByTestId('texture-slot-skin-1');
}

describe('skins dialog: opening and the preview', () => {
  it('shows the slots with the active one marked, and previews the active skin and cape', async () => {
    const bed = makeSkinsBed();
    bed.service.put('Steve', 'skin', 1);
    bed.service.put('Steve', 'skin', 2, true);
    bed.service.put('Steve', 'cape', 3, true);
    open(bed);
    await loaded();

    expect(within(slot('skin', 2)).getByText('Active')).toBeTruthy();
    expect(within(slot('skin', 1)).queryByText('Active')).toBeNull();
    expect(within(slot('skin', 1)).getByRole('button', { name: /Use/ })).toBeTruthy();
    expect(within(slot('skin', 3)).getByRole('button', { name: /Upload/ })).toBeTruthy();
    const picture = within(slot('skin', 2)).getByRole('img') as HTMLImageElement;
    expect(picture.getAttribute('src')).toMatch(new RegExp(`^${SKIN_URL('Steve', 2)}\\?t=\\d+$`));
    expect(screen.getByRole('switch', { name: 'Custom Textures' }).getAttribute('aria-checked')).toBe('true');

    await waitFor(() => expect(bed.viewers[0]?.cape).toMatch(/Steve_cape_3\.png\?t=/));
    expect(bed.viewers[0].skin).toMatch(/Steve_skin_2\.png\?t=/);
    expect(bed.viewers[0].options).toMatchObject({ zoom: 0.8, fov: 50, autoRotate: true, autoRotateSpeed: 0 });
    expect(bed.viewers[0].options.width).toBeGreaterThanOrEqual(200);
    expect(bed.viewers[0].options.height).toBeGreaterThanOrEqual(300);
    expect(bed.logLines).toContain('debug [TextureManager] Loaded active skin for 3D viewer');

    fireEvent.click(screen.getByRole('tab', { name: 'Capes' }));
    expect(within(slot('cape', 3)).getByText('Active')).toBeTruthy();
  });

  it.each([
    ['the vendor skin', 'https://textures.minecraft.net/texture/v', [], 'https://textures.minecraft.net/texture/v', 'Loaded Mojang skin for 3D viewer'],
    ['the bundled skin without a vendor skin', null, [], '/steve.png', 'Using steve.png fallback'],
    ['the bundled skin when the vendor skin fails', 'https://textures.minecraft.net/texture/v', ['https://textures.minecraft.net/texture/v'], '/steve.png', 'Using steve.png fallback'],
    ['the painted skin when nothing loads', null, ['/steve.png'], 'canvas', 'Using canvas Steve fallback'],
  ])('without custom skins the preview falls back to %s', async (_name, mojangSkinUrl, broken, shown, line) => {
    const bed = makeSkinsBed();
    broken.forEach((address) => bed.brokenImages.add(address));
    open(bed, { mojangSkinUrl });
    await loaded();
    await waitFor(() => expect(bed.viewers[0]?.skin).toBe(shown));
    expect(bed.viewers[0].cape).toBeNull();
    expect(bed.logLines).toContain(`debug [TextureManager] ${line}`);
  });

  it('falls back to the vendor skin when the active custom skin cannot load, and logs why', async () => {
    const bed = makeSkinsBed();
    bed.service.put('Steve', 'skin', 1, true);
    bed.brokenImages.add(SKIN_URL('Steve', 1));
    open(bed, { mojangSkinUrl: 'https://textures.minecraft.net/texture/v' });
    await waitFor(() => expect(bed.viewers[0]?.skin).toBe('https://textures.minecraft.net/texture/v'));
    expect(bed.logLines.some((l) => l.startsWith('warn [TextureManager] Failed to load active skin: HTTP 404'))).toBe(true);
  });

  it('shows empty slots and a toast when the list cannot be loaded, and the switch off when its state is unknown', async () => {
    const bed = makeSkinsBed();
    bed.service.failList = true;
    bed.handlers.get_skins_enabled = () => {
      throw 'settings unreadable';
    };
    open(bed);
    await loaded();
    expect(await screen.findByText('Failed to load textures')).toBeTruthy();
    expect(within(slot('skin', 1)).getByRole('button', { name: /Upload/ })).toBeTruthy();
    expect(screen.getByRole('switch').getAttribute('aria-checked')).toBe('false');
    expect(bed.logLines).toContain('error Failed to load textures: Service unavailable');
  });

  it('makes no preview when closed before it was due, and disposes a preview on closing', async () => {
    vi.useFakeTimers();
    const bed = makeSkinsBed({ previewDelayMs: 350 });
    const { rerender } = open(bed);
    await act(async () => vi.advanceTimersByTime(200));
    rerender({ isOpen: false });
    await act(async () => vi.advanceTimersByTime(500));
    expect(bed.viewers).toHaveLength(0);
    expect(screen.queryByRole('dialog')).toBeNull();

    rerender({ isOpen: true });
    await act(async () => vi.advanceTimersByTime(400));
    expect(bed.viewers).toHaveLength(1);
    const canvas = bed.viewers[0].canvas;
    expect(canvas.isConnected).toBe(true);
    rerender({ isOpen: false });
    expect(bed.viewers[0].disposed).toBe(true);
    expect(canvas.isConnected).toBe(false);
  });

  it('closes through the backdrop and the close button', async () => {
    const bed = makeSkinsBed();
    const { onClose } = open(bed);
    await loaded();
    fireEvent.click(screen.getByTestId('texture-manager-backdrop'));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

describe('skins dialog: uploads', () => {
  it('uploads into an empty slot and activates it at once, updating the account', async () => {
    const bed = makeSkinsBed();
    open(bed);
    await loaded();
    fireEvent.click(within(slot('skin', 2)).getByRole('button', { name: /Upload/ }));
    expect(await screen.findByText('Skin uploaded successfully')).toBeTruthy();
    expect(await screen.findByText('Skin activated')).toBeTruthy();
    await waitFor(() => expect(within(slot('skin', 2)).getByText('Active')).toBeTruthy());

    expect(bed.commands.find((c) => c.name === 'show_file_dialog')?.args).toEqual({
      title: 'Select skin',
      filters: [{ name: 'PNG Image', extensions: ['png'] }],
    });
    expect(bed.commands.find((c) => c.name === 'read_file_bytes')?.args).toEqual({ path: '/home/player/skin.png' });
    expect(bed.service.calls).toContain('upload Steve skin 2 300');
    expect(bed.service.calls).toContain('activate Steve skin 2');
    expect(bed.commands.find((c) => c.name === 'update_account_active_skin')?.args).toEqual({
      accountId: 'acc-1',
      skinUrl: SKIN_URL('Steve', 2),
    });
    expect(bed.reloadAccounts).toHaveBeenCalled();
    expect(bed.notifyAccountChanged).toHaveBeenCalled();
  });

  it('uploads a cape without touching the account', async () => {
    const bed = makeSkinsBed();
    open(bed);
    await loaded();
    fireEvent.click(screen.getByRole('tab', { name: 'Capes' }));
    fireEvent.click(within(slot('cape', 1)).getByRole('button', { name: /Upload/ }));
    expect(await screen.findByText('Cape activated')).toBeTruthy();
    expect(bed.commands.find((c) => c.name === 'show_file_dialog')?.args).toMatchObject({ title: 'Select cape' });
    expect(bed.commands.some((c) => c.name === 'update_account_active_skin')).toBe(false);
    expect(bed.notifyAccountChanged).not.toHaveBeenCalled();
  });

  it('does nothing when the file dialog is cancelled', async () => {
    const bed = makeSkinsBed();
    bed.handlers.show_file_dialog = () => null;
    open(bed);
    await loaded();
    fireEvent.click(within(slot('skin', 1)).getByRole('button', { name: /Upload/ }));
    await waitFor(() => expect(within(slot('skin', 1)).getByRole('button', { name: /Upload/ }).hasAttribute('disabled')).toBe(false));
    expect(bed.commands.some((c) => c.name === 'read_file_bytes')).toBe(false);
    expect(bed.service.uploadTexture).not.toHaveBeenCalled();
  });

  it.each([
    ['a file over 10 KB', () => Array.from({ length: 10 * 1024 + 1 }, () => 0), null, 'Upload failed: the file is 11 KB, larger than the allowed 10 KB'],
    ['an empty file', () => [], null, 'Upload failed: the file is empty'],
    ['a file the launcher cannot read', () => {
      throw 'Failed to read file: the file is larger than 16 MiB';
    }, null, 'Upload failed'],
    ['a picture the service refuses', () => [1, 2, 3], 'Skin must be 64x64 pixels', 'Skin must be 64x64 pixels'],
  ])('refuses %s with a clear toast', async (_name, read, refusal, toast) => {
    const bed = makeSkinsBed();
    bed.handlers.read_file_bytes = read;
    bed.service.refuseUpload = refusal;
    open(bed);
    await loaded();
    fireEvent.click(within(slot('skin', 1)).getByRole('button', { name: /Upload/ }));
    expect(await screen.findByText(toast)).toBeTruthy();
    if (!refusal) expect(bed.service.uploadTexture).not.toHaveBeenCalled();
    expect(bed.service.activateTexture).not.toHaveBeenCalled();
    expect(bed.logLines.some((l) => l.startsWith('error Upload error:'))).toBe(true);
  });
});

describe('skins dialog: activation and deletion', () => {
  it('activates a filled slot; a failed account update says "Activation failed"', async () => {
    const bed = makeSkinsBed();
    bed.service.accountId = '42';
    bed.service.put('Steve', 'skin', 1, true);
    bed.service.put('Steve', 'skin', 3);
    open(bed);
    await loaded();
    fireEvent.click(within(slot('skin', 3)).getByRole('button', { name: /Use/ }));
    expect(await screen.findByText('Skin activated')).toBeTruthy();
    expect(bed.commands.find((c) => c.name === 'update_account_active_skin')?.args).toEqual({
      accountId: 'acc-1',
      skinUrl: `${TEST_BASES.fileHost}/textures/storage/42/42_skin_3.png`,
    });
    await waitFor(() => expect(within(slot('skin', 3)).getByText('Active')).toBeTruthy());

    bed.handlers.update_account_active_skin = () => {
      throw 'accounts.json unwritable';
    };
    fireEvent.click(within(slot('skin', 1)).getByRole('button', { name: /Use/ }));
    expect(await screen.findByText('Activation failed')).toBeTruthy();
    // The service keeps the new active texture.
    expect(bed.service.calls).toContain('activate Steve skin 1');
  });

  it.each([
    ['the active skin clears the account skin', 'skin', 1, true],
    ['an inactive skin leaves the account alone', 'skin', 2, false],
    ['the active cape leaves the account alone', 'cape', 1, false],
  ] as const)('deleting %s', async (_name, type, n, clears) => {
    const bed = makeSkinsBed();
    bed.service.put('Steve', 'skin', 1, true);
    bed.service.put('Steve', 'skin', 2);
    bed.service.put('Steve', 'cape', 1, true);
    open(bed);
    await loaded();
    if (type === 'cape') fireEvent.click(screen.getByRole('tab', { name: 'Capes' }));
    fireEvent.click(within(slot(type, n)).getByRole('button', { name: `Delete ${type} ${n}` }));
    expect(await screen.findByText(type === 'skin' ? 'Skin deleted' : 'Cape deleted')).toBeTruthy();
    await waitFor(() => expect(within(slot(type, n)).getByRole('button', { name: /Upload/ })).toBeTruthy());
    const update = bed.commands.find((c) => c.name === 'update_account_active_skin');
    if (clears) expect(update?.args).toEqual({ accountId: 'acc-1', skinUrl: null });
    else expect(update).toBeUndefined();
    expect(bed.notifyAccountChanged).toHaveBeenCalledTimes(clears ? 1 : 0);
  });

  it('shows the service message when a deletion is refused', async () => {
    const bed = makeSkinsBed();
    bed.service.put('Steve', 'skin', 1);
    bed.service.deleteTexture.mockRejectedValueOnce(new Error('Slot is locked'));
    open(bed);
    await loaded();
    fireEvent.click(within(slot('skin', 1)).getByRole('button', { name: 'Delete skin 1' }));
    expect(await screen.findByText('Slot is locked')).toBeTruthy();
    expect(within(slot('skin', 1)).getByRole('img')).toBeTruthy();
  });
});

describe('skins dialog: custom textures switch', () => {
  it('switches custom skins for all profiles, and keeps its state when that fails', async () => {
    const bed = makeSkinsBed();
    open(bed);
    await loaded();
    const toggle = screen.getByRole('switch', { name: 'Custom Textures' });
    await waitFor(() => expect(toggle.getAttribute('aria-checked')).toBe('true'));
    fireEvent.click(toggle);
    expect(await screen.findByText('Custom skins & capes disabled for all profiles')).toBeTruthy();
    expect(toggle.getAttribute('aria-checked')).toBe('false');
    expect(screen.getByText('Enable to show your custom skins & capes in-game')).toBeTruthy();
    expect(bed.commands.find((c) => c.name === 'set_skins_enabled')?.args).toEqual({ enabled: false });

    bed.handlers.set_skins_enabled = () => {
      throw 'profiles unwritable';
    };
    fireEvent.click(toggle);
    expect(await screen.findByText('Failed to update skins setting')).toBeTruthy();
    expect(toggle.getAttribute('aria-checked')).toBe('false');
    expect(bed.logLines).toContain('error Failed to toggle skins enabled: profiles unwritable');
  });
});

describe('skins dialog: keyboard', () => {
  function Opener({ bed }: { bed: SkinsBed }) {
    const [isOpen, setOpen] = useState(false);
    return (
      <SkinsWrapper bed={bed}>
        <p data-testid="page-text">Accounts</p>
        <button type="button" onClick={() => setOpen(true)}>
          Skins &amp; Capes
        </button>
        <TextureManager username="Steve" accountId="acc-1" isOpen={isOpen} onClose={() => setOpen(false)} />
      </SkinsWrapper>
    );
  }

  it('takes focus, keeps it inside, hides the page from assistive technology, and gives focus back on Escape', async () => {
    const bed = makeSkinsBed();
    render(<Opener bed={bed} />);
    const opener = screen.getByRole('button', { name: 'Skins & Capes' });
    opener.focus();
    fireEvent.click(opener);
    await loaded();
    const dialog = screen.getByRole('dialog');
    await waitFor(() => expect(dialog.contains(document.activeElement)).toBe(true));
    expect(screen.getByTestId('page-text').closest('[aria-hidden="true"]')).not.toBeNull();

    // Tab from the last control wraps to the first one inside the dialog.
    const focusable = [...dialog.querySelectorAll<HTMLElement>('button:not([disabled])')];
    const last = focusable[focusable.length - 1];
    last.focus();
    fireEvent.keyDown(last, { key: 'Tab' });
    expect(dialog.contains(document.activeElement)).toBe(true);
    expect(document.activeElement).toBe(focusable[0]);

    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    await waitFor(() => expect(document.activeElement).toBe(opener));
  });
});
