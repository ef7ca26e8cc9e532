// Backend commands fail with one English message and no code, so the page
// explains a failure by matching its text against an ordered table: the
// first rule whose pattern occurs anywhere in the text (ignoring case) wins.

export type ErrorCategory =
  | 'timeout'
  | 'network'
  | 'disk'
  | 'download'
  | 'java'
  | 'auth'
  | 'profile'
  | 'account'
  | 'game'
  | 'validation'
  | 'unknown';

// Ways forward a screen can offer beside the panel's own buttons; each is
// shown only where the screen gives its handler.
export type ErrorAction = 'useActiveAccount' | 'editProfile' | 'openAccounts';

// The translation key of each way forward's button.
export const ERROR_ACTION_LABELS: Record<ErrorAction, string> = {
  useActiveAccount: 'errors.useActiveAccount',
  editProfile: 'errors.editProfile',
  openAccounts: 'errors.openAccounts',
};

export interface ErrorRule {
  pattern: RegExp;
  category: ErrorCategory;
  title: string;
  message: string;
  suggestion: string;
  canRetry: boolean;
  actions?: readonly ErrorAction[];
  // The failure's own text is the panel's message: it names what the
  // player must change, which no fixed text can (empty `message` key).
  ownText?: boolean;
}

export interface ErrorClassification {
  category: ErrorCategory;
  // Named parts of the failure's text that the rule's texts show.
  values: Readonly<Record<string, string>>;
  title: string;
  message: string;
  suggestion: string;
  canRetry: boolean;
  actions: readonly ErrorAction[];
  ownText: boolean;
}

export interface ErrorDescription {
  title: string;
  message: string;
  suggestion: string;
  recoverySteps: string[];
  canRetry: boolean;
  rawError: string;
  // Fill in the title, message and suggestion keys' placeholders.
  values: Readonly<Record<string, string>>;
  isDirectMessage: boolean;
  // The message line is the failure's own text (nothing matched), not a key.
  isRawMessage: boolean;
  actions: readonly ErrorAction[];
}

function rule(
  pattern: RegExp,
  category: ErrorCategory,
  prefix: string,
  canRetry: boolean,
  actions: readonly ErrorAction[] = [],
): ErrorRule {
  return {
    pattern,
    category,
    title: `${prefix}.title`,
    message: `${prefix}.message`,
    suggestion: `${prefix}.suggestion`,
    canRetry,
    actions,
  };
}

export const ERROR_RULES: readonly ErrorRule[] = [
  // The launch refused a Java older than the game needs: its text names
  // the Java, what decides it (the profile's Java, or "auto") and where to
  // change that, so the panel shows that text and leads to the profile's
  // editor rather than to retrying or clearing the cache. First: the
  // Java's path inside it may hold any words.
  { ...rule(/needs Java \d+ or newer, but this profile launches with Java/i, 'java', 'errors.javaTooOld', false, ['editProfile']), message: '', ownText: true },
  // First: the install's own incomplete-download message also asks the user
  // to check the internet connection, and would otherwise always read as a
  // connection failure.
  rule(/download incomplete.*libraries.*assets.*failed/i, 'download', 'errors.downloadIncomplete', true),
  // A mod's version list or project the repository did not deliver (down, rate-limited,
  // cut short, no answer): the repository could not be read, which says
  // nothing about whether the mod has a version for the game. Before the
  // connection rules, whose words its cause may carry.
  rule(/failed to fetch (versions of |project: |mod version )/i, 'network', 'errors.modRepositoryUnreachable', true),
  rule(/connection.*timed?\s*out|timed?\s*out.*connection|server.*slow.*unreachable/i, 'timeout', 'errors.connectionTimeout', true),
  rule(/failed to connect|connection.*refused|network.*unreachable|no internet/i, 'network', 'errors.connectionFailed', true),
  rule(/network.*filter.*detected|blocking.*downloads|whitelist/i, 'network', 'errors.networkBlocked', true),
  rule(/check your internet connection/i, 'network', 'errors.checkInternet', true),
  rule(/failed to open.*temp.*file|os error 2(?!\d)|file.*not found|cannot find.*file/i, 'disk', 'errors.tempFileFailed', true),
  rule(/failed to create.*directory|permission denied|access denied/i, 'disk', 'errors.permissionDenied', false),
  rule(/no space left|disk.*full|not enough.*space/i, 'disk', 'errors.diskFull', false),
  rule(/download.*failed.*retries|failed.*download.*retries/i, 'download', 'errors.downloadFailed', true),
  rule(/sha1.*mismatch|hash.*verification|checksum.*failed/i, 'download', 'errors.hashMismatch', true),
  rule(/http.*416|range not satisfiable/i, 'download', 'errors.resumeFailed', true),
  rule(/failed.*download.*java|java.*download.*failed/i, 'java', 'errors.javaDownloadFailed', true),
  rule(/java.*not found|no java|java.*required/i, 'java', 'errors.javaNotFound', false),
  rule(/authentication.*expired|token.*expired|re-authenticate/i, 'auth', 'errors.authExpired', false),
  rule(/profile.*already exists/i, 'profile', 'errors.profileExists', false),
  // The rename a new name needs is refused because a folder of that name,
  // holding files, is already among the profiles' folders (or a file stands
  // there): a new name or moving that folder helps, clearing the cache does not.
  // A file, not a folder, stands there: the panel says so and names it
  // (the path fills in the texts' {{path}}).
  rule(/failed to rename profile directory: [^;]*(not a directory|os error 20\b)[^;]*; in the way: "(?<path>.+)"/i, 'profile', 'errors.profileFileInWay', false),
  rule(/failed to rename profile directory: .*(not empty|file exists|not a directory|os error (39|17|20)\b)/i, 'profile', 'errors.profileFolderTaken', false),
  // Another change of the profile's mods (an install, another launcher
  // window) holds them: waiting and trying again helps, the cache does not.
  rule(/(the launcher is still|another launcher is) changing this profile's mods/i, 'profile', 'errors.profileModsBusy', true),
  // A file came into the mods folder after the player confirmed what would
  // be set aside: nothing moved, and saving again asks about it.
  rule(/the mods folder changed after you confirmed/i, 'profile', 'errors.modsFolderChanged', true),
  // The launch's own account check; before the validation rule, whose
  // "please" phrases it carries.
  rule(/no account associated with this profile/i, 'account', 'errors.noAccount', false, ['openAccounts']),
  rule(/game is already running/i, 'game', 'errors.gameRunning', false),
  rule(/please enter|please select|is required|cannot be empty|must be|invalid.*format/i, 'validation', 'errors.validation', false),
];

const UNKNOWN = rule(/$^/, 'unknown', 'errors.unknown', true);

// Causes the page knows from where a failure arose rather than from its text.
export const EXPLAINED_RULES = {
  // A profile naming an account that was removed: the launch says there is
  // no account, as when there is none at all, but the way forward differs.
  accountRemoved: rule(/$^/, 'account', 'errors.accountRemoved', false, ['useActiveAccount', 'editProfile']),
} as const;

export type Explanation = keyof typeof EXPLAINED_RULES;

// A failure raised by the page with its cause named: its text stays what
// the player reads in the details, the named cause picks the explanation.
export class ExplainedFailure extends Error {
  constructor(
    message: string,
    readonly explanation: Explanation,
  ) {
    super(message);
    this.name = 'ExplainedFailure';
  }
}

export const RECOVERY_STEPS = ['errors.recovery.step1', 'errors.recovery.step2', 'errors.recovery.step3'];

// The text of a failure: an error object's message, anything else as text
// (a failed command delivers its message text).
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (error === undefined) return 'undefined';
  if (error === null) return 'null';
  if (typeof error === 'object') {
    try {
      return JSON.stringify(error);
    } catch {
      return String(error);
    }
  }
  return String(error);
}

export function classifyError(error: unknown): ErrorClassification {
  const text = errorText(error);
  const match =
    error instanceof ExplainedFailure
      ? EXPLAINED_RULES[error.explanation]
      : (ERROR_RULES.find((candidate) => candidate.pattern.test(text)) ?? UNKNOWN);
  const { category, title, message, suggestion, canRetry } = match;
  const values = { ...(text.match(match.pattern)?.groups ?? {}) };
  return { category, values, title, message, suggestion, canRetry, actions: match.actions ?? [], ownText: match.ownText ?? false };
}

export function describeError(error: unknown): ErrorDescription {
  const rawError = errorText(error);
  const classification = classifyError(error);
  const isDirectMessage = classification.category === 'validation';
  // A failure nothing matched keeps the generic headline, and its own text
  // says what went wrong beneath it.
  const isRawMessage = (classification.category === 'unknown' || classification.ownText) && rawError.trim() !== '';
  return {
    title: isDirectMessage ? rawError : classification.title,
    message: isDirectMessage ? '' : isRawMessage ? rawError : classification.message,
    suggestion: classification.suggestion,
    // A failure that says itself how to get out needs no generic steps.
    recoverySteps: classification.ownText ? [] : [...RECOVERY_STEPS],
    canRetry: classification.canRetry,
    rawError,
    values: classification.values,
    isDirectMessage,
    isRawMessage,
    actions: classification.actions,
  };
}

export function isRetryableError(error: unknown): boolean {
  return classifyError(error).canRetry;
}
