// The Accounts screen's rules: offline user names, the account limit, how
// a failure reads in the banner, and which sign-in failures mean something
// other than an error.

export const USERNAME_MIN_LENGTH = 3;
export const USERNAME_MAX_LENGTH = 16;
export const MAX_ACCOUNTS = 20;

export const MAX_ACCOUNTS_MESSAGE =
  'Maximum of 20 accounts reached. Please delete an account before adding a new one.';
export const MISSING_CODE_MESSAGE = 'Please enter the authorization code';
export const NO_MICROSOFT_PROVIDER_MESSAGE = 'Microsoft auth provider not available';

const USERNAME_CHARACTERS = /^[A-Za-z0-9_]*$/;

// The field keeps at most 16 characters: what is typed beyond is cut off.
export function clampUsername(typed: string): string {
  return [...typed].slice(0, USERNAME_MAX_LENGTH).join('');
}

// The translation key of what is wrong with the name as typed, or null.
// Length first, then the characters; an empty field shows nothing.
export function usernameError(name: string): string | null {
  if (name === '') return null;
  const length = [...name].length;
  if (length < USERNAME_MIN_LENGTH) return 'accounts.usernameTooShort';
  if (length > USERNAME_MAX_LENGTH) return 'accounts.usernameTooLong';
  if (!USERNAME_CHARACTERS.test(name)) return 'accounts.usernameInvalidChars';
  return null;
}

export function atAccountLimit(accountCount: number): boolean {
  return accountCount >= MAX_ACCOUNTS;
}

// A failure as the banner shows it: an error object as "Error: " and its
// message, a launcher command's message as it came.
export function failureText(failure: unknown): string {
  if (failure instanceof Error) return `Error: ${failure.message}`;
  return String(failure);
}

// The message alone, for "Login failed: ".
export function failureMessage(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

// The game's profile service answered 404: this Microsoft account owns no
// copy of the game.
export function isGameProfileMissing(text: string): boolean {
  return text.includes('Minecraft profile fetch failed') && text.includes('404');
}

// The user closed the sign-in window: nothing to report.
export function isSignInClosedByUser(text: string): boolean {
  return ['cancelled', 'canceled', 'closed'].some((word) => text.includes(word));
}

export function cacheClearedMessage(profiles: number): string {
  if (profiles === 0) return 'No profiles found to clear';
  return `Skin & cape cache cleared for ${profiles} profile${profiles === 1 ? '' : 's'}`;
}

// XSTS refused the account: the sign-in failed with "XSTS authentication
// failed: 401 Unauthorized - " and the service's answer, which names the
// reason by number (`XErr`) and, for some, the page where the account holder
// can fix it (`Redirect`).
export interface XboxRefusal {
  code: string;
  // The service's own words; often empty.
  message: string;
  // Only an https address is offered as a link.
  redirect: string | null;
}

// The account has no Xbox profile yet; it can create one at the redirect.
export const XERR_NO_XBOX_PROFILE = '2148916233';
// A child account: an adult must add it to a Microsoft family first.
export const XERR_CHILD_ACCOUNT = '2148916238';

const XSTS_REFUSED = 'XSTS authentication failed: ';

function httpsAddress(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  try {
    return new URL(value).protocol === 'https:' ? value : null;
  } catch {
    return null;
  }
}

export function xboxRefusal(text: string): XboxRefusal | null {
  const at = text.indexOf(XSTS_REFUSED);
  if (at < 0) return null;
  const separator = text.indexOf(' - ', at + XSTS_REFUSED.length);
  if (separator < 0) return null;
  let answer: unknown;
  try {
    answer = JSON.parse(text.slice(separator + 3));
  } catch {
    return null;
  }
  if (typeof answer !== 'object' || answer === null) return null;
  const { XErr, Message, Redirect } = answer as Record<string, unknown>;
  const code = typeof XErr === 'number' || typeof XErr === 'string' ? String(XErr) : '';
  if (!/^\d{1,20}$/.test(code)) return null;
  return { code, message: typeof Message === 'string' ? Message.trim() : '', redirect: httpsAddress(Redirect) };
}
