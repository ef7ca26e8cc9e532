// Why the last operation of the Accounts screen failed. It is drawn where
// the user is looking: inside the dialog they acted in, else on the screen.
// A failure's text may hold a long unbroken run (a service's answer, an
// address): it wraps anywhere rather than run past the dialog's edge.
import { AlertCircle, ExternalLink } from 'lucide-react';
import type { ReactNode } from 'react';
import { useTranslation } from '../../i18n';
import { XERR_CHILD_ACCOUNT, XERR_NO_XBOX_PROFILE, type XboxRefusal } from './accountRules';

function Notice({ children }: { children: ReactNode }) {
  return (
    <div role="alert" data-testid="accounts-error" className="flex items-start gap-3 rounded-xl border border-destructive/40 bg-destructive/10 p-4 text-sm">
      <AlertCircle className="size-5 shrink-0 text-destructive" aria-hidden />
      <div className="flex min-w-0 flex-1 flex-col gap-2 [overflow-wrap:anywhere]">{children}</div>
    </div>
  );
}

export function FailureNotice({ message }: { message: string }) {
  return (
    <Notice>
      <span>{message}</span>
    </Notice>
  );
}

// Xbox Live refused the account: why, in plain words, and the page where
// the account holder can change that, before signing in again.
export function XboxRefusalNotice({ refusal, onOpen }: { refusal: XboxRefusal; onOpen: (url: string) => void }) {
  const { t } = useTranslation();
  const known =
    refusal.code === XERR_NO_XBOX_PROFILE
      ? { text: 'accounts.xboxNoProfile', link: 'accounts.xboxCreateProfile' }
      : refusal.code === XERR_CHILD_ACCOUNT
        ? { text: 'accounts.xboxChildAccount', link: 'accounts.xboxAddToFamily' }
        : null;
  return (
    <Notice>
      <span data-testid="xbox-refusal" data-xerr={refusal.code}>
        {known ? t(known.text) : t('accounts.xboxRefused', { code: refusal.code })}
      </span>
      {!known && refusal.message !== '' && <span className="text-muted-foreground">{refusal.message}</span>}
      {known && refusal.redirect && (
        <button
          type="button"
          data-testid="xbox-refusal-link"
          className="flex items-center gap-1.5 self-start text-left font-semibold text-ov-orange hover:underline"
          onClick={() => onOpen(refusal.redirect!)}
        >
          {t(known.link)}
          <ExternalLink className="size-3.5 shrink-0" aria-hidden />
        </button>
      )}
    </Notice>
  );
}
