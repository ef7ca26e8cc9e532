// Short notices stacked at the top right of the window, below the top bar.
import { AnimatePresence, motion } from 'motion/react';
import { CheckCircle2, Info, X, XCircle } from 'lucide-react';
import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { cn } from '../lib/utils';
import { DIALOG_CLOSE_ATTRIBUTE, TOAST_LAYER, TOAST_REGION_ATTRIBUTE, TOP_BAR_ATTRIBUTE } from './layers';

export type ToastType = 'success' | 'error' | 'info';

export interface Toast {
  id: string;
  message: string;
  type: ToastType;
  duration: number;
}

export const DEFAULT_TOAST_DURATION_MS = 3000;

// The stack's place: its distance from the window's top and right edges,
// and its widest toast.
export const TOAST_MARGIN_PX = 16;
export const TOAST_MAX_WIDTH_PX = 400;

interface Box {
  left: number;
  right: number;
  bottom: number;
}

// Where the stack starts: at the top right, unless something the player
// must reach lies in that corner: the top bar (Settings, the language and
// account menus sit at its right end) or the Close button of an open
// dialog (a wide dialog in a small window). Then just below the lowest of
// them, so a notice never hides a way on.
export function toastStackTop(keptClear: readonly Box[], windowWidth: number): number {
  const stackLeft = windowWidth - TOAST_MARGIN_PX - TOAST_MAX_WIDTH_PX;
  const inCorner = keptClear.filter((box) => box.right > stackLeft && box.left < windowWidth - TOAST_MARGIN_PX);
  return Math.max(TOAST_MARGIN_PX, ...inCorner.map((box) => Math.ceil(box.bottom) + TOAST_MARGIN_PX / 2));
}

function keptClearBoxes(): Box[] {
  return Array.from(document.querySelectorAll(`[${TOP_BAR_ATTRIBUTE}], [${DIALOG_CLOSE_ATTRIBUTE}]`)).map((element) =>
    element.getBoundingClientRect(),
  );
}

interface ToastContextValue {
  showToast(message: string, type?: ToastType, duration?: number): void;
}

const ToastContext = createContext<ToastContextValue | null>(null);

export function toastId(random: () => number = Math.random): string {
  let id = '';
  while (id.length < 9) id += random().toString(36).slice(2);
  return id.slice(0, 9);
}

const ICONS: Record<ToastType, ReactNode> = {
  success: <CheckCircle2 className="size-5 shrink-0 text-success" />,
  error: <XCircle className="size-5 shrink-0 text-destructive" />,
  info: <Info className="size-5 shrink-0 text-info" />,
};

const BORDERS: Record<ToastType, string> = {
  success: 'border-success/30',
  error: 'border-destructive/40',
  info: 'border-info/30',
};

export function ToastProvider({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());

  const dismiss = useCallback((id: string) => {
    const timer = timers.current.get(id);
    if (timer) clearTimeout(timer);
    timers.current.delete(id);
    setToasts((current) => current.filter((toast) => toast.id !== id));
  }, []);

  const showToast = useCallback(
    (message: string, type: ToastType = 'success', duration: number = DEFAULT_TOAST_DURATION_MS) => {
      const toast: Toast = { id: toastId(), message, type, duration: duration || DEFAULT_TOAST_DURATION_MS };
      setToasts((current) => [...current, toast]);
      timers.current.set(
        toast.id,
        setTimeout(() => dismiss(toast.id), toast.duration),
      );
    },
    [dismiss],
  );

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending.values()) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  const value = useMemo(() => ({ showToast }), [showToast]);

  // Placed afresh whenever a notice comes or goes, while the window is
  // resized with notices shown, and when what it keeps clear of comes or
  // goes meanwhile (a notice of the dialog that is closing, whose Close
  // leaves the corner a moment later).
  const [top, setTop] = useState(TOAST_MARGIN_PX);
  const shown = toasts.length > 0;
  useLayoutEffect(() => {
    if (!shown) return;
    const place = () => setTop(toastStackTop(keptClearBoxes(), window.innerWidth));
    place();
    window.addEventListener('resize', place);
    const observer = new MutationObserver(place);
    observer.observe(document.body, { childList: true, subtree: true });
    return () => {
      window.removeEventListener('resize', place);
      observer.disconnect();
    };
  }, [shown, toasts]);

  return (
    <ToastContext.Provider value={value}>
      {children}
      {createPortal(
        // On the document body, above every dialog: inside the page root the
        // stack would share the root's stacking context, under the dialogs.
        <div
          {...{ [TOAST_REGION_ATTRIBUTE]: '' }}
          className="pointer-events-none fixed flex flex-col gap-2"
          style={{ zIndex: TOAST_LAYER, top, right: TOAST_MARGIN_PX }}
          aria-live="polite"
        >
          <AnimatePresence initial={false}>
            {toasts.map((toast) => (
              <motion.div
                key={toast.id}
                role="status"
                data-testid="toast"
                data-type={toast.type}
                layout
                initial={{ opacity: 0, x: 100 }}
                animate={{ opacity: 1, x: 0 }}
                exit={{ opacity: 0, x: 100 }}
                transition={{ type: 'spring', damping: 20, stiffness: 300 }}
                className={cn(
                  'pointer-events-auto flex min-w-[280px] max-w-[min(400px,calc(100vw-2rem))] items-start gap-3 rounded-xl border bg-ov-dark-800/95 px-4 py-3 text-sm text-foreground shadow-xl shadow-black/30 backdrop-blur-md',
                  BORDERS[toast.type],
                )}
              >
                {ICONS[toast.type]}
                <span className="min-w-0 flex-1 [overflow-wrap:anywhere]">{toast.message}</span>
                <button
                  type="button"
                  aria-label="Close"
                  onClick={() => dismiss(toast.id)}
                  className="shrink-0 rounded-md p-0.5 text-muted-foreground transition-colors hover:text-foreground"
                >
                  <X className="size-4" />
                </button>
              </motion.div>
            ))}
          </AnimatePresence>
        </div>,
        document.body,
      )}
    </ToastContext.Provider>
  );
}

export function useToast(): ToastContextValue {
  const context = useContext(ToastContext);
  if (!context) throw new Error('useToast must be used within a ToastProvider');
  return context;
}
