// What a failed Java runtime setup says to do, chosen by the cause its
// message names. The launcher's runtime download fails with one English
// text that carries the downloader's own reason after the step that failed.

export type RuntimeFailureCause = 'damaged' | 'vanished' | 'network' | 'other';

// First match wins. A checksum mismatch comes first: its message also
// carries the download step's "after multiple retries", which says nothing
// about the network.
const CAUSES: ReadonlyArray<{ pattern: RegExp; cause: RuntimeFailureCause }> = [
  { pattern: /\bSHA-?(1|256|512) mismatch\b|checksum file holds no/i, cause: 'damaged' },
  // A file the setup had just written was gone, or could not be made
  // runnable: what security software does to a fresh executable.
  { pattern: /executable not found at|Failed to (get|set) permissions|Failed to rename temp file|Failed to (open|read) file: No such file/i, cause: 'vanished' },
  {
    pattern: /Failed to connect|timed out|Network error|Download interrupted|connection may have dropped|Connection stalled|Request failed|HTTP error: (5\d\d|408|429)\b/i,
    cause: 'network',
  },
];

export function runtimeFailureCause(message: string): RuntimeFailureCause {
  return CAUSES.find(({ pattern }) => pattern.test(message))?.cause ?? 'other';
}

// The advice shown under the failure, as a translation key; none where the
// message itself is all there is to say.
const ADVICE: Record<RuntimeFailureCause, string | null> = {
  damaged: 'setup.damagedDownloadNote',
  vanished: 'setup.antivirusNote',
  network: 'setup.networkNote',
  other: null,
};

export function runtimeFailureAdvice(message: string): string | null {
  return ADVICE[runtimeFailureCause(message)];
}
