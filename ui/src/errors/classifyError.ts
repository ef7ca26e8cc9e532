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
export type ErrorAction = 'useActiveAccount' | 'editProfile' | 'openAccounts' | 'openJavaDownload';

// The translation key of each way forward's button.
export const ERROR_ACTION_LABELS: Record<ErrorAction, string> = {
  useActiveAccount: 'errors.useActiveAccount',
  editProfile: 'errors.editProfile',
  openAccounts: 'errors.openAccounts',
  openJavaDownload: 'errors.openJavaDownload',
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
  // The thing the failure concerns (a folder, a file, a version), read from
  // its text by the named groups of `pattern`; when it is there, the
  // `message` key is the one that names it ("{{folder}}" and so on).
  names?: { pattern: RegExp; message: string };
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
  names?: RegExp,
): ErrorRule {
  return {
    pattern,
    category,
    title: `${prefix}.title`,
    message: `${prefix}.message`,
    suggestion: `${prefix}.suggestion`,
    canRetry,
    actions,
    ...(names ? { names: { pattern: names, message: `${prefix}.messageNamed` } } : {}),
  };
}

// The backend names a folder or file after `lead` as a quoted path, its
// quotes and backslashes escaped; the path is the group `name`.
function quotedPath(lead: string, name: string): RegExp {
  return new RegExp(`${lead} "(?<${name}>(?:[^"\\\\]|\\\\.)*)"`, 'i');
}

const IN_FOLDER = quotedPath('in folder', 'folder');
const IN_THE_WAY = quotedPath('a file stands where a folder must go:', 'path');

export const ERROR_RULES: readonly ErrorRule[] = [
  // The launch refused a Java older than the game needs: its text names
  // the Java, what decides it (the profile's Java, or "auto") and where to
  // change that, so the panel shows that text and leads to the profile's
  // editor rather than to retrying or clearing the cache. First: the
  // Java's path inside it may hold any words.
  // When the launcher chose that Java itself and its own runtime would do,
  // the text ends by naming the launcher's Java download, which always works;
  // the profile editor only when a newer Java is installed (the screen knows,
  // and offers it only then). Anchored at the end, past the Java's path.
  {
    ...rule(/needs Java \d+ or newer, but this profile launches with Java.*download the launcher's own Java in Settings → Java → Advanced Java Options\.$/is, 'java', 'errors.javaTooOld', false, ['openJavaDownload', 'editProfile']),
    message: '',
    suggestion: 'errors.javaTooOld.downloadSuggestion',
    ownText: true,
  },
  { ...rule(/needs Java \d+ or newer, but this profile launches with Java/i, 'java', 'errors.javaTooOld', false, ['editProfile']), message: '', ownText: true },
  // The disk's own causes come before every other rule: a text that names
  // one (an install's summary of failed files too) is about this computer,
  // whatever other words it carries. A file standing where a folder must go
  // is that, not a permission; a full disk or quota is space, a read-only
  // file system is neither.
  rule(/a file stands where a folder must go/i, 'disk', 'errors.fileInTheWay', false, [], IN_THE_WAY),
  rule(/no space left|disk quota exceeded|disk.*full|not enough.*space/i, 'disk', 'errors.diskFull', false, [], IN_FOLDER),
  rule(/read-only file system/i, 'disk', 'errors.readOnlyDisk', false, [], IN_FOLDER),
  rule(/failed to create.*directory|permission denied|operation not permitted|access denied/i, 'disk', 'errors.permissionDenied', false, [], IN_FOLDER),
  // The version the profile names is not in the vendor's list: no retry
  // brings it, choosing another version in the profile does.
  rule(/version .+ not found in manifest/i, 'profile', 'errors.versionNotAvailable', false, ['editProfile'], /version (?<version>.+?) not found in manifest/i),
  // First: the install's own incomplete-download message also asks the user
  // to check the internet connection, and would otherwise always read as a
  // connection failure.
  rule(/download incomplete.*libraries.*assets.*failed/i, 'download', 'errors.downloadIncomplete', true),
  // A mod's version list or project the repository did not deliver (down, rate-limited,
  // cut short, a web page in its place, too slow): the repository could not
  // be read, which says nothing about whether the mod has a version for the
  // game. Before the connection rules, whose words its cause may carry; a
  // cause that is no connection at all ("Failed to connect ...") is left to them.
  rule(/failed to fetch (versions of \S+|project|mod version \S+): (?!failed to connect)/i, 'network', 'errors.modRepositoryUnreachable', true),
  rule(/connection.*timed?\s*out|timed?\s*out.*connection|server.*slow.*unreachable/i, 'timeout', 'errors.connectionTimeout', true),
  rule(/failed to connect|connection.*refused|network.*unreachable|no internet/i, 'network', 'errors.connectionFailed', true),
  rule(/network.*filter.*detected|blocking.*downloads|whitelist/i, 'network', 'errors.networkBlocked', true),
  rule(/check your internet connection/i, 'network', 'errors.checkInternet', true),
  rule(/failed to open.*temp.*file|os error 2(?!\d)|file.*not found|cannot find.*file/i, 'disk', 'errors.tempFileFailed', true),
  // A damaged copy is that, however many tries the download took.
  rule(/sha1.*mismatch|hash.*verification|checksum.*failed/i, 'download', 'errors.hashMismatch', true),
  rule(/download.*failed.*retries|failed.*download.*retries/i, 'download', 'errors.downloadFailed', true),
  rule(/http.*416|range not satisfiable/i, 'download', 'errors.resumeFailed', true),
  rule(/failed.*download.*java|java.*download.*failed/i, 'java', 'errors.javaDownloadFailed', true),
  rule(/java.*not found|no java|java.*required/i, 'java', 'errors.javaNotFound', false),
  // The sign-in has ended (the account service refused to renew it): only
  // signing in again on Accounts helps.
  rule(/authentication.*expired|token.*expired|re-authenticate/i, 'auth', 'errors.authExpired', false, ['openAccounts']),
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
  // A renewal of the sign-in that got no answer (no network, a service
  // down): the sign-in still holds, and the same Play works once the
  // network is back.
  signInUnreachable: rule(/$^/, 'network', 'errors.signInUnreachable', true),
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
  const { category, title, suggestion, canRetry } = match;
  // The named parts of the text: the rule's own pattern for them, or its
  // matching pattern's named groups.
  const named = (match.names?.pattern ?? match.pattern).exec(text)?.groups;
  const values = named ? unescapeValues(named) : {};
  const message = named && match.names ? match.names.message : match.message;
  return { category, title, message, suggestion, canRetry, actions: match.actions ?? [], ownText: match.ownText ?? false, values };
}

function unescapeValues(groups: Record<string, string | undefined>): Record<string, string> {
  const values: Record<string, string> = {};
  for (const [name, value] of Object.entries(groups)) {
    if (value !== undefined) values[name] = value.replace(/\\(.)/g, '$1');
  }
  return values;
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
