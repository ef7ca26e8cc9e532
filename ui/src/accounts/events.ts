// The window event that tells every mounted screen the accounts changed;
// listeners re-read the account manager's accounts.

export const ACCOUNT_CHANGED_EVENT = 'accountChanged';

export function notifyAccountChanged(target: EventTarget = window): void {
  target.dispatchEvent(new Event(ACCOUNT_CHANGED_EVENT));
}

export function onAccountChanged(handler: () => void, target: EventTarget = window): () => void {
  target.addEventListener(ACCOUNT_CHANGED_EVENT, handler);
  return () => target.removeEventListener(ACCOUNT_CHANGED_EVENT, handler);
}
