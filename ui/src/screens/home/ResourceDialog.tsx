// The warning before a launch on a machine short of free memory or disk.

import * as AlertDialog from '@radix-ui/react-alert-dialog';
import { useState } from 'react';

export interface ResourceDialogProps {
  open: boolean;
  lowMemory: boolean;
  lowDisk: boolean;
  onCancel(): void;
  onLaunchAnyway(dontShowAgain: boolean): void;
}

export function ResourceDialog({ open, lowMemory, lowDisk, onCancel, onLaunchAnyway }: ResourceDialogProps) {
  const [dontShowAgain, setDontShowAgain] = useState(false);
  return (
    <AlertDialog.Root open={open} onOpenChange={(next) => !next && onCancel()}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="fixed inset-0 z-50 bg-black/70" />
        <AlertDialog.Content className="fixed left-1/2 top-1/2 z-50 flex w-[28rem] max-w-[90vw] -translate-x-1/2 -translate-y-1/2 flex-col gap-3 rounded-xl border border-warning/40 bg-ov-dark-900 p-5 text-foreground shadow-2xl">
          <AlertDialog.Title className="text-lg font-bold text-warning">Low system resources detected</AlertDialog.Title>
          <AlertDialog.Description asChild>
            <div className="flex flex-col gap-3 text-sm">
              {lowMemory && (
                <div>
                  <p className="font-semibold">Not enough free RAM</p>
                  <p className="text-muted-foreground">
                    Your computer has less than 1.5 GB of free memory. Minecraft needs a good chunk of RAM to run — it may
                    load very slowly, freeze, or crash.
                  </p>
                </div>
              )}
              {lowDisk && (
                <div>
                  <p className="font-semibold">Almost out of disk space</p>
                  <p className="text-muted-foreground">
                    You have less than 10 GB free. Minecraft downloads game files when launching — if there isn't enough
                    space it will fail to start.
                  </p>
                </div>
              )}
              <p>You can still launch — just be aware things might not work perfectly.</p>
            </div>
          </AlertDialog.Description>
          <label className="flex items-center gap-2 text-sm">
            <input type="checkbox" checked={dontShowAgain} onChange={(event) => setDontShowAgain(event.target.checked)} />
            Don't show this again
          </label>
          <div className="flex justify-end gap-2">
            <AlertDialog.Cancel className="rounded-md border border-white/10 px-4 py-1.5 text-sm hover:bg-white/10">
              Cancel
            </AlertDialog.Cancel>
            <AlertDialog.Action
              className="rounded-md bg-ov-orange px-4 py-1.5 text-sm font-semibold text-black hover:brightness-110"
              onClick={() => onLaunchAnyway(dontShowAgain)}
            >
              Launch anyway
            </AlertDialog.Action>
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}
