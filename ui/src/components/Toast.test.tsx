// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TOAST_MARGIN_PX, toastId, ToastProvider, toastStackTop, useToast } from './Toast';
import { TOP_BAR_ATTRIBUTE } from './layers';
import { Modal } from './ui/dialog';

function Trigger({ message, type, duration }: { message: string; type?: 'success' | 'error' | 'info'; duration?: number }) {
  const { showToast } = useToast();
  return (
    <button type="button" onClick={() => showToast(message, type, duration)}>
      show
    </button>
  );
}

// Leaving toasts are gone at once instead of sliding out.
MotionGlobalConfig.skipAnimations = true;

describe('toasts', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it('refuses to work outside the provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(() => renderHook(() => useToast())).toThrow('useToast must be used within a ToastProvider');
  });

  it('shows a success toast for 3000 ms by default, newest last', async () => {
    render(
      <ToastProvider>
        <Trigger message="Settings Saved!" />
        <Trigger message="Failed to add mod" type="error" duration={5000} />
      </ToastProvider>,
    );
    const [first, second] = screen.getAllByRole('button', { name: 'show' });
    act(() => first.click());
    act(() => second.click());
    const toasts = screen.getAllByTestId('toast');
    expect(toasts.map((t) => [t.textContent, t.getAttribute('data-type')])).toEqual([
      ['Settings Saved!', 'success'],
      ['Failed to add mod', 'error'],
    ]);
    await act(async () => {
      vi.advanceTimersByTime(2999);
    });
    expect(screen.getAllByTestId('toast')).toHaveLength(2);
    await act(async () => {
      vi.advanceTimersByTime(1);
    });
    // The leaving toast's (skipped) exit finishes within a frame or two.
    await act(async () => {
      await vi.advanceTimersByTimeAsync(100);
    });
    expect(screen.getAllByTestId('toast').map((t) => t.textContent)).toEqual(['Failed to add mod']);
    // Rendering the motion layer is slow on a busy machine; time is faked.
  }, 20_000);

  it('makes nine-character base-36 ids', () => {
    expect(toastId()).toMatch(/^[0-9a-z]{9}$/);
  });

  it('draws above an open dialog and takes its own presses without closing the dialog', async () => {
    const onClose = vi.fn();
    render(
      <ToastProvider>
        <div style={{ transform: 'translateZ(0)' }}>
          <Modal open onClose={onClose} title="Skins & Capes" testId="dialog">
            <Trigger message="Texture uploaded" />
          </Modal>
        </div>
      </ToastProvider>,
    );
    act(() => screen.getByRole('button', { name: 'show' }).click());
    const toast = screen.getByTestId('toast');
    const dialog = screen.getByTestId('dialog');
    // Both sit on the body, outside any screen's stacking context, the
    // notices on the higher layer.
    const region = toast.parentElement!;
    expect(region.parentElement).toBe(document.body);
    const layer = (element: Element) => Number(getComputedStyle(element).zIndex);
    expect(layer(region)).toBeGreaterThan(layer(dialog));
    const close = toast.querySelector('button')!;
    fireEvent.pointerDown(close);
    fireEvent.click(close);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(100);
    });
    expect(screen.queryByTestId('toast')).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByTestId('dialog')).toBeTruthy();
  }, 20_000);

  it.each([
    // No dialog: the top right corner.
    [[], 1024, TOAST_MARGIN_PX],
    // The mod manager at 1024 by 650: its Close lies in the corner, the
    // stack starts below it.
    [[{ left: 950, right: 982, bottom: 113 }], 1024, 121],
    // A narrow dialog in a wide window: its Close is far from the corner.
    [[{ left: 1200, right: 1232, bottom: 300 }], 1920, TOAST_MARGIN_PX],
    // Two dialogs: below the lower Close in the corner.
    [[{ left: 900, right: 932, bottom: 90.2 }, { left: 960, right: 992, bottom: 140 }], 1024, 148],
    // The top bar at 1024 by 650 spans the window, its menus at the right.
    [[{ left: 16, right: 1008, bottom: 76 }], 1024, 84],
    // In a wide window the bar is centred, its right end still over the corner.
    [[{ left: 320, right: 1600, bottom: 76 }], 1920, 84],
    // The top bar and a dialog's Close below it: below the lower one.
    [[{ left: 16, right: 1008, bottom: 76 }, { left: 950, right: 982, bottom: 113 }], 1024, 121],
  ])('with boxes to keep clear at %o in a window %d px wide, the stack starts at %d px', (boxes, width, top) => {
    expect(toastStackTop(boxes, width)).toBe(top);
  });

  it('keeps clear of the top bar, whose right end holds Settings and the language and account menus', () => {
    render(
      <ToastProvider>
        <header>
          <div data-testid="bar" {...{ [TOP_BAR_ATTRIBUTE]: '' }} />
        </header>
        <Trigger message="Account added successfully!" />
      </ToastProvider>,
    );
    vi.spyOn(screen.getByTestId('bar'), 'getBoundingClientRect').mockReturnValue({ left: 16, right: 1008, top: 12, bottom: 76, width: 992, height: 64, x: 16, y: 12, toJSON: () => ({}) });
    act(() => screen.getByRole('button', { name: 'show' }).click());
    expect(screen.getByTestId('toast').parentElement!.style.top).toBe('84px');
  });

  it('moves up to below the top bar once a dialog closing as it came has gone', async () => {
    function ClosingDialog() {
      const { showToast } = useToast();
      const [open, setOpen] = useState(true);
      return (
        <>
          <div data-testid="bar" {...{ [TOP_BAR_ATTRIBUTE]: '' }} />
          <Modal open={open} onClose={() => setOpen(false)} title="Add Offline Account" testId="dialog">
            <button
              type="button"
              onClick={() => {
                setOpen(false);
                showToast('Account added successfully!');
              }}
            >
              add
            </button>
          </Modal>
        </>
      );
    }
    render(
      <ToastProvider>
        <ClosingDialog />
      </ToastProvider>,
    );
    vi.spyOn(screen.getByTestId('bar'), 'getBoundingClientRect').mockReturnValue({ left: 16, right: 1008, top: 12, bottom: 76, width: 992, height: 64, x: 16, y: 12, toJSON: () => ({}) });
    const close = screen.getByRole('button', { name: 'Close' });
    vi.spyOn(close, 'getBoundingClientRect').mockReturnValue({ left: 950, right: 982, top: 200, bottom: 232, width: 32, height: 32, x: 950, y: 200, toJSON: () => ({}) });
    act(() => screen.getByRole('button', { name: 'add' }).click());
    // The dialog's leaving animation ends within a few frames.
    await act(async () => {
      await vi.advanceTimersByTimeAsync(500);
    });
    expect(screen.queryByTestId('dialog')).toBeNull();
    expect(screen.getByTestId('toast').parentElement!.style.top).toBe('84px');
  });

  it("keeps clear of an open dialog's Close in the corner", async () => {
    render(
      <ToastProvider>
        <Modal open onClose={() => undefined} title="Mods" testId="dialog">
          <Trigger message="Required dependency base-api could not be installed." type="error" />
        </Modal>
      </ToastProvider>,
    );
    const close = screen.getByRole('button', { name: 'Close' });
    vi.spyOn(close, 'getBoundingClientRect').mockReturnValue({ left: 950, right: 982, top: 81, bottom: 113, width: 32, height: 32, x: 950, y: 81, toJSON: () => ({}) });
    act(() => screen.getByRole('button', { name: 'show' }).click());
    expect(screen.getByTestId('toast').parentElement!.style.top).toBe('121px');
  });
});
