// Stacking order of what the page draws over its screens. Dialogs and
// toasts are portals on the document body, outside the page root's own
// stacking context, so these numbers compare across the whole window.
export const DIALOG_LAYER = 50;
// Notices stay readable and clickable over any open dialog.
export const TOAST_LAYER = 200;

// Marks the toast stack, so a dialog does not treat a press on a toast as a
// press outside itself.
export const TOAST_REGION_ATTRIBUTE = 'data-toast-region';

export function isInsideToastRegion(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(`[${TOAST_REGION_ATTRIBUTE}]`) !== null;
}

// Marks a dialog's Close button, which the toast stack keeps clear of.
export const DIALOG_CLOSE_ATTRIBUTE = 'data-dialog-close';

// Marks the launcher's top bar (its screens, the language and account
// menus), which the toast stack keeps clear of as well.
export const TOP_BAR_ATTRIBUTE = 'data-top-bar';
