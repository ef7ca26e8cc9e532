// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
  AlertDialogTrigger,
} from './alert-dialog';
import { ConfirmDialog, type ConfirmDialogProps } from './confirm-dialog';
import { Modal } from './dialog';

afterEach(cleanup);

describe('ConfirmDialog', () => {
  function open(overrides: Partial<ConfirmDialogProps> = {}) {
    const props: ConfirmDialogProps = {
      isOpen: true,
      onClose: vi.fn(),
      onConfirm: vi.fn(),
      title: 'Remove Account',
      description: 'Are you sure?',
      ...overrides,
    };
    render(<ConfirmDialog {...props} />);
    return props;
  }

  it('shows nothing while closed', () => {
    open({ isOpen: false });
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('closes from the overlay, the close and the cancel button, and confirms from the confirm button', () => {
    const props = open({ confirmText: 'Delete' });
    expect(screen.getByRole('alertdialog').textContent).toContain('Remove Account');

    fireEvent.click(screen.getByText('Are you sure?'));
    expect(props.onClose).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    const overlay = screen.getByRole('alertdialog').parentElement!;
    expect(overlay.dataset.slot).toBe('confirm-dialog-overlay');
    fireEvent.click(overlay);
    expect(props.onClose).toHaveBeenCalledTimes(3);

    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    expect(props.onConfirm).toHaveBeenCalledTimes(1);
  });

  it('takes focus, closes on Escape and hides the page from assistive technology', async () => {
    render(<p data-testid="page-text">Accounts</p>);
    const props = open();
    const dialog = screen.getByRole('alertdialog');
    await act(async () => undefined);
    expect(dialog.contains(document.activeElement)).toBe(true);
    expect(screen.getByTestId('page-text').closest('[aria-hidden="true"]')).not.toBeNull();
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it('asked over another dialog and cancelled, leaves the next Escape to the dialog beneath', async () => {
    const closeEditor = vi.fn();
    const tree = (asking: boolean) => (
      <Modal open onClose={closeEditor} title="Edit Profile">
        <button type="button">Save</button>
        <ConfirmDialog isOpen={asking} onClose={() => undefined} onConfirm={() => undefined} title="Set mods aside?" description="Two mods move." />
      </Modal>
    );
    const view = render(tree(true));
    await act(async () => undefined);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    view.rerender(tree(false));
    await act(async () => undefined);
    // At once, whatever the closing question still shows on its way out.
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    expect(closeEditor).toHaveBeenCalledTimes(1);
  });

  it('names its buttons Confirm and Cancel unless given other texts', () => {
    open();
    expect(screen.getByRole('button', { name: 'Confirm' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Cancel' })).toBeTruthy();
  });

  it('ignores its buttons while loading, but the overlay still closes it', () => {
    const props = open({ isLoading: true, confirmText: 'Delete', cancelText: 'Keep' });
    const confirm = screen.getByRole('button', { name: 'Loading...' });
    const cancel = screen.getByRole('button', { name: 'Keep' });
    const close = screen.getByRole('button', { name: 'Close' });
    for (const button of [confirm, cancel, close]) {
      expect((button as HTMLButtonElement).disabled).toBe(true);
      fireEvent.click(button);
    }
    expect(props.onConfirm).not.toHaveBeenCalled();
    expect(props.onClose).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole('alertdialog').parentElement!);
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it('gives each variant its own confirm look', () => {
    const looks = (['danger', 'warning', 'default'] as const).map((variant) => {
      open({ variant, confirmText: variant });
      return screen.getByRole('button', { name: variant }).className;
    });
    expect(new Set(looks).size).toBe(3);
    expect(looks[2]).toContain('btn-primary-action');
  });
});

describe('AlertDialog', () => {
  function Wipe({ onAction }: { onAction: () => void }) {
    return (
      <AlertDialog>
        <AlertDialogTrigger>Clear All Data</AlertDialogTrigger>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Clear All Data?</AlertDialogTitle>
            <AlertDialogDescription>This action cannot be undone.</AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel>Cancel</AlertDialogCancel>
            <AlertDialogAction className="bg-ov-red" onClick={onAction}>
              Clear
            </AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    );
  }

  it('names each part with its slot and renders the content with its overlay in a portal', () => {
    const { container } = render(<Wipe onAction={() => {}} />);
    const trigger = screen.getByRole('button', { name: 'Clear All Data' });
    expect(trigger.dataset.slot).toBe('alert-dialog-trigger');

    fireEvent.click(trigger);
    const content = screen.getByRole('alertdialog');
    expect(content.dataset.slot).toBe('alert-dialog-content');
    expect(container.contains(content)).toBe(false);
    for (const slot of ['alert-dialog-overlay', 'alert-dialog-header', 'alert-dialog-footer', 'alert-dialog-title', 'alert-dialog-description']) {
      expect(document.querySelector(`[data-slot="${slot}"]`), slot).not.toBeNull();
    }
    expect(screen.getByText('Clear All Data?').dataset.slot).toBe('alert-dialog-title');
  });

  it('closes from cancel and from the action, whose look the caller may override', () => {
    const action = vi.fn();
    render(<Wipe onAction={action} />);
    fireEvent.click(screen.getByRole('button', { name: 'Clear All Data' }));
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Clear All Data' }));
    const clear = screen.getByRole('button', { name: 'Clear' });
    expect(clear.className).toContain('bg-ov-red');
    expect(clear.className.split(' ')).not.toContain('bg-primary');
    act(() => {
      fireEvent.click(clear);
    });
    expect(action).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });
});
