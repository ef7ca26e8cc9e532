// Session ids of the page: the time in milliseconds, "-", and up to 13
// random base-36 characters.
export function createSessionId(now: number = Date.now(), random: () => number = Math.random): string {
  return `${now}-${random().toString(36).substring(2, 15)}`;
}
