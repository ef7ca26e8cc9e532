// The page's modal dialog: focus moves into it on open and stays there,
// Escape and the backdrop close it, focus returns where it came from, and
// the rest of the page is hidden from assistive technology while it is
// open. Built on the dialog primitive the crash and resource dialogs use.
import * as DialogPrimitive from '@radix-ui/react-dialog';
import { X } from 'lucide-react';
import { useLayoutEffect, useRef, type ReactNode } from 'react';
import { cn } from '../../lib/utils';
import { Button } from '../Button';
import { DIALOG_CLOSE_ATTRIBUTE, DIALOG_LAYER, isInsideToastRegion } from '../layers';

// Where focus was when a dialog opened, given back when it closes: the
// page's dialogs are opened by its own buttons, not by a trigger of the
// primitive, which would otherwise be the one to get focus back.
export function useReturnFocus(open: boolean): (event: Event) => void {
  const returnFocusTo = useRef<HTMLElement | null>(null);
  useLayoutEffect(() => {
    if (open && document.activeElement instanceof HTMLElement) returnFocusTo.current = document.activeElement;
  }, [open]);
  return (event: Event) => {
    event.preventDefault();
    const target = returnFocusTo.current;
    returnFocusTo.current = null;
    if (target?.isConnected) target.focus();
  };
}

const ICON_TONES = {
  orange: 'border-ov-orange/30 bg-ov-orange/20 text-ov-orange',
  yellow: 'border-ov-yellow/30 bg-ov-yellow/20 text-ov-yellow',
};

// The tinted square a dialog's icon sits in, before its title.
export function DialogIcon({ tone = 'orange', children }: { tone?: keyof typeof ICON_TONES; children: ReactNode }) {
  return <div className={cn('rounded-xl border p-2', ICON_TONES[tone])}>{children}</div>;
}

export interface ModalProps {
  open: boolean;
  // Called when the user asks to close: Escape, the backdrop, the close button.
  onClose: () => void;
  title: ReactNode;
  // Shown under the title; also the dialog's accessible description.
  description?: ReactNode;
  children?: ReactNode;
  // An icon or badge before the title.
  icon?: ReactNode;
  className?: string;
  testId?: string;
  // The element to focus on open (else the first focusable one).
  onOpenAutoFocus?: (event: Event) => void;
  // Sees Escape before the dialog closes; preventing its default keeps the
  // dialog open (a field inside that uses Escape itself).
  onEscapeKeyDown?: (event: KeyboardEvent) => void;
  closeLabel?: string;
  backdropTestId?: string;
}

export function Modal({
  open,
  onClose,
  title,
  description,
  children,
  icon,
  className,
  testId,
  onOpenAutoFocus,
  onEscapeKeyDown,
  closeLabel = 'Close',
  backdropTestId,
}: ModalProps) {
  const returnFocus = useReturnFocus(open);

  return (
    <DialogPrimitive.Root open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogPrimitive.Portal>
        {/* The backdrop closes the dialog on a full press (a click), so a
            press that starts elsewhere, on a toast for one, never does. */}
        <DialogPrimitive.Overlay
          data-slot="modal-backdrop"
          data-testid={backdropTestId}
          onClick={onClose}
          className="fixed inset-0 bg-black/70 backdrop-blur-sm"
          style={{ zIndex: DIALOG_LAYER }}
        />
        <DialogPrimitive.Content
          data-testid={testId}
          data-slot="modal"
          {...(description ? {} : { 'aria-describedby': undefined })}
          onOpenAutoFocus={onOpenAutoFocus}
          onEscapeKeyDown={onEscapeKeyDown}
          onCloseAutoFocus={returnFocus}
          onPointerDownOutside={(event) => event.preventDefault()}
          // Focus going to a toast is not leaving the dialog.
          onFocusOutside={(event) => {
            if (isInsideToastRegion(event.target)) event.preventDefault();
          }}
          style={{ zIndex: DIALOG_LAYER }}
          className={cn(
            'fixed top-1/2 left-1/2 flex max-h-[90vh] w-[28rem] max-w-[95vw] -translate-x-1/2 -translate-y-1/2 flex-col gap-4 overflow-auto rounded-2xl border border-border/50 bg-ov-dark-800 p-6 text-foreground shadow-2xl outline-none',
            className,
          )}
        >
          <div className="flex items-start justify-between gap-4">
            <div className="flex min-w-0 items-center gap-3">
              {icon}
              <div className="min-w-0">
                <DialogPrimitive.Title className="text-xl font-bold">{title}</DialogPrimitive.Title>
                {description ? (
                  <DialogPrimitive.Description className="text-sm text-muted-foreground">{description}</DialogPrimitive.Description>
                ) : null}
              </div>
            </div>
            <DialogPrimitive.Close asChild>
              <Button variant="ghost" size="icon-sm" aria-label={closeLabel} {...{ [DIALOG_CLOSE_ATTRIBUTE]: '' }}>
                <X />
              </Button>
            </DialogPrimitive.Close>
          </div>
          {children}
        </DialogPrimitive.Content>
      </DialogPrimitive.Portal>
    </DialogPrimitive.Root>
  );
}
