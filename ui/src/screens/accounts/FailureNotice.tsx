// Why the last operation of the Accounts screen failed. It is drawn where
// the user is looking: inside the dialog they acted in, else on the screen.
import { AlertCircle } from 'lucide-react';

export function FailureNotice({ message }: { message: string }) {
  return (
    <div role="alert" data-testid="accounts-error" className="flex items-start gap-3 rounded-xl border border-destructive/40 bg-destructive/10 p-4 text-sm">
      <AlertCircle className="size-5 shrink-0 text-destructive" aria-hidden />
      <span className="break-words">{message}</span>
    </div>
  );
}
