// A Java the user picks by hand (Browse): one file from the window's
// open-file dialog, the same for every screen that offers it. It is taken
// only when it starts as Java does: the launcher's launch test runs it with
// "-version", and a picture, a folder or another program is refused with a
// message.

import type { InvokeFn } from './bridge';

interface LaunchTestAnswer {
  success: boolean;
  stdout?: string | null;
  stderr?: string | null;
}

// The dialog's answer: the chosen file's path, or null when none was chosen.
export async function browseForJava(invoke: InvokeFn, title: string): Promise<string | null> {
  const picked = await invoke<string | string[] | null>('plugin:dialog|open', { options: { title, directory: false, multiple: false } });
  const path = Array.isArray(picked) ? picked[0] : picked;
  return path ? path : null;
}

export function fileName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

// Why the picked file cannot be the Java to use, or null when it can.
export async function pickedJavaProblem(invoke: InvokeFn, path: string): Promise<string | null> {
  try {
    const answer = await invoke<LaunchTestAnswer>('test_java_launch', { javaPath: path });
    // A Java names its version on "-version"; a program that merely exits 0 does not.
    if (answer?.success && /version/i.test(`${answer.stderr ?? ''}\n${answer.stdout ?? ''}`)) return null;
  } catch {
    // Refused like a file that does not start.
  }
  return `Not a Java executable: ${fileName(path)}`;
}
