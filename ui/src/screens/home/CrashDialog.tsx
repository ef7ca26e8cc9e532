// Shown when the game ended with a non-zero exit code: the usual causes
// and the end of the game's log.

import * as Dialog from '@radix-ui/react-dialog';
import { useEffect, useState } from 'react';
import type { GameCrashInfo } from '../../lib/types';

export const COPY_CONFIRMATION_MS = 2000;

const CAUSES = [
  'A mod is incompatible with your Minecraft or Fabric version',
  'Two or more mods conflict with each other',
  'You removed a mod that another mod depends on',
  'A mod requires a library mod (like Fabric API) that is missing',
  'Not enough RAM allocated — try increasing it in profile settings',
  'Corrupted game files — press Verify & Repair to check the version and download damaged files again',
];

export function crashLogText(info: GameCrashInfo): string {
  const tail = info.logTail;
  if (Array.isArray(tail)) return tail.join('\n');
  return typeof tail === 'string' ? tail : '';
}

export interface CrashDialogProps {
  crashInfo: GameCrashInfo | null;
  onClose(): void;
  onOpenLogs(): void;
  // Checks the crashed profile's game version and downloads damaged files again.
  onRepair(): void;
  writeClipboard?: (text: string) => Promise<void>;
}

function defaultClipboard(text: string): Promise<void> {
  return navigator.clipboard.writeText(text);
}

export function CrashDialog({ crashInfo, onClose, onOpenLogs, onRepair, writeClipboard = defaultClipboard }: CrashDialogProps) {
  const [copied, setCopied] = useState(false);
  const log = crashInfo ? crashLogText(crashInfo) : '';

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPY_CONFIRMATION_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const copy = () => {
    writeClipboard(log).then(
      () => setCopied(true),
      () => undefined,
    );
  };

  return (
    <Dialog.Root open={crashInfo !== null} onOpenChange={(open) => !open && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/70" />
        <Dialog.Content
          data-testid="crash-dialog"
          className="fixed left-1/2 top-1/2 z-50 flex max-h-[80vh] w-[50vw] -translate-x-1/2 -translate-y-1/2 flex-col gap-3 overflow-auto rounded-xl border border-destructive/40 bg-ov-dark-900 p-5 text-foreground shadow-2xl"
        >
          <Dialog.Title className="text-lg font-bold text-destructive">Minecraft crashed</Dialog.Title>
          <Dialog.Description className="text-sm text-muted-foreground">
            The game exited with code{' '}
            <code className="rounded bg-black/40 px-1 font-mono text-foreground">{crashInfo?.exitCode}</code>. Some common
            causes:
          </Dialog.Description>
          <ul className="list-disc pl-5 text-sm text-muted-foreground">
            {CAUSES.map((cause) => (
              <li key={cause}>{cause}</li>
            ))}
          </ul>
          <div className="flex items-center justify-between gap-2">
            <span className="text-xs font-semibold text-muted-foreground" data-testid="crash-log-source">
              {crashInfo?.logSource === 'output' ? 'What the game printed (last 300 lines)' : 'latest.log (last 300 lines)'}
            </span>
            <div className="flex gap-2">
              <button
                type="button"
                disabled={log === ''}
                onClick={copy}
                className="rounded-md border border-white/10 px-2 py-1 text-xs hover:bg-white/10 disabled:opacity-40"
              >
                {copied ? 'Copied' : 'Copy log'}
              </button>
              <button
                type="button"
                onClick={onOpenLogs}
                className="rounded-md border border-white/10 px-2 py-1 text-xs hover:bg-white/10"
              >
                Open logs folder
              </button>
            </div>
          </div>
          {log === '' ? (
            <p className="text-sm italic text-muted-foreground">Log file not found.</p>
          ) : (
            <pre
              data-testid="crash-log"
              className="max-h-[30vh] select-text overflow-auto whitespace-pre-wrap break-all rounded-md bg-black/50 p-3 font-mono text-xs"
            >
              {log}
            </pre>
          )}
          <div className="flex justify-end gap-2">
            <button
              type="button"
              data-testid="crash-repair"
              onClick={onRepair}
              className="rounded-md border border-white/10 px-4 py-1.5 text-sm hover:bg-white/10"
            >
              Verify &amp; Repair
            </button>
            <Dialog.Close className="rounded-md bg-white/10 px-4 py-1.5 text-sm hover:bg-white/20">Close</Dialog.Close>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
