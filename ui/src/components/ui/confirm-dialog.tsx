import * as DialogPrimitive from '@radix-ui/react-dialog';
import { AlertTriangle, X } from 'lucide-react';
import { motion } from 'motion/react';
import type { ReactNode } from 'react';
import { cn } from '../../lib/utils';
import { Button } from '../Button';
import { DIALOG_LAYER } from '../layers';
import { useReturnFocus } from './dialog';

export type ConfirmDialogVariant = 'danger' | 'warning' | 'default';

export interface ConfirmDialogProps {
  isOpen: boolean;
  onClose: () => void;
  onConfirm: () => void;
  title: ReactNode;
  description: ReactNode;
  confirmText?: string;
  cancelText?: string;
  variant?: ConfirmDialogVariant;
  isLoading?: boolean;
}

const ICON_BOX: Record<ConfirmDialogVariant, string> = {
  danger: 'bg-ov-orange/20 border-ov-orange/30 text-ov-orange',
  warning: 'bg-ov-yellow/20 border-ov-yellow/30 text-ov-yellow',
  default: 'bg-ov-orange/20 border-ov-orange/30 text-ov-orange',
};

const CONFIRM_BUTTON: Record<ConfirmDialogVariant, string> = {
  danger: 'bg-ov-orange text-black hover:bg-ov-orange/90',
  warning: 'bg-ov-yellow text-black hover:bg-ov-yellow/90',
  default: 'btn-primary-action text-black font-semibold',
};

// A modal question with a cancel and a confirm button. While the confirmed
// action runs (isLoading) its buttons are disabled, but the overlay still
// closes the dialog.
export function ConfirmDialog({
  isOpen,
  onClose,
  onConfirm,
  title,
  description,
  confirmText = 'Confirm',
  cancelText = 'Cancel',
  variant = 'default',
  isLoading = false,
}: ConfirmDialogProps) {
  const returnFocus = useReturnFocus(isOpen);
  // Modal like every dialog of the page: focus moves in and stays, Escape
  // closes, focus goes back where it was, the page is hidden from
  // assistive technology meanwhile. It fades in but leaves at once: while
  // a closing question still showed on its way out it kept the keyboard,
  // and the next Escape, meant for a dialog beneath (the profile editor
  // under its set-aside question), was lost on a slow-drawing window.
  return (
    <DialogPrimitive.Root open={isOpen} onOpenChange={(open) => !open && onClose()}>
      {isOpen && (
          <DialogPrimitive.Portal forceMount>
            <DialogPrimitive.Overlay asChild forceMount>
              <motion.div
                key="confirm-dialog-overlay"
                data-slot="confirm-dialog-overlay"
                className="fixed inset-0 flex items-center justify-center bg-black/50 p-4 backdrop-blur-sm"
                style={{ zIndex: DIALOG_LAYER }}
                initial={{ opacity: 0 }}
                animate={{ opacity: 1 }}
                onClick={onClose}
              >
                <DialogPrimitive.Content
                  asChild
                  forceMount
                  aria-describedby={undefined}
                  onCloseAutoFocus={returnFocus}
                  onPointerDownOutside={(event) => event.preventDefault()}
                >
                  <motion.div
                    data-slot="confirm-dialog"
                    role="alertdialog"
                    aria-modal="true"
                    className="w-full max-w-md rounded-2xl border border-border/50 bg-ov-dark-800 p-6 shadow-2xl outline-none"
                    initial={{ scale: 0.9, opacity: 0 }}
                    animate={{ scale: 1, opacity: 1 }}
                    transition={{ type: 'spring', damping: 25, stiffness: 300 }}
                    onClick={(event) => event.stopPropagation()}
                  >
                    <div className="mb-4 flex items-start justify-between gap-4">
                      <div className="flex items-center gap-3">
                        <div data-slot="confirm-dialog-icon" className={cn('rounded-xl border p-2', ICON_BOX[variant])}>
                          <AlertTriangle className="size-5" />
                        </div>
                        <DialogPrimitive.Title asChild>
                          <h2 className="text-xl font-bold">{title}</h2>
                        </DialogPrimitive.Title>
                      </div>
                      <Button variant="ghost" size="icon-sm" aria-label="Close" onClick={onClose} disabled={isLoading}>
                        <X />
                      </Button>
                    </div>
                    <div className="mb-6 text-muted-foreground">{description}</div>
                    <div className="flex gap-3">
                      <Button variant="secondary" className="flex-1" onClick={onClose} disabled={isLoading}>
                        {cancelText}
                      </Button>
                      <Button className={cn('flex-1', CONFIRM_BUTTON[variant])} onClick={onConfirm} disabled={isLoading}>
                        {isLoading ? 'Loading...' : confirmText}
                      </Button>
                    </div>
                  </motion.div>
                </DialogPrimitive.Content>
              </motion.div>
            </DialogPrimitive.Overlay>
          </DialogPrimitive.Portal>
      )}
    </DialogPrimitive.Root>
  );
}
