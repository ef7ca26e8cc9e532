// One account in the list: head, name, type, when it was added, and its
// actions.
import { AlertTriangle, Check, Loader2, LogIn, Palette, RefreshCw, Shield, Trash2, UserRound } from 'lucide-react';
import { Button } from '../../components/Button';
import { PlayerHead } from '../../components/PlayerHead';
import { useTranslation } from '../../i18n';
import type { Account } from '../../lib/types';
import { cn } from '../../lib/utils';

export interface AccountRowProps {
  account: Account;
  active: boolean;
  clearingCache: boolean;
  onSetActive: () => void;
  onSkins: () => void;
  onClearCache: () => void;
  onRemove: () => void;
  // Opens the Microsoft sign-in for an account whose sign-in has ended.
  onSignInAgain: () => void;
}

// The account service refused to renew this account's sign-in: it plays
// again only after a new sign-in, which replaces the stored account.
export function needsNewSignIn(account: Account): boolean {
  return account.type === 'MICROSOFT' && account.authState === 'expired';
}

function addedDate(createdAt: string): string {
  const date = new Date(createdAt);
  return Number.isNaN(date.getTime()) ? '' : date.toLocaleDateString();
}

export function AccountRow({
  account,
  active,
  clearingCache,
  onSetActive,
  onSkins,
  onClearCache,
  onRemove,
  onSignInAgain,
}: AccountRowProps) {
  const { t } = useTranslation();
  const signedOut = needsNewSignIn(account);
  const TypeIcon = account.type === 'MICROSOFT' ? Shield : UserRound;
  const username = account.profile.username;
  return (
    <li
      data-testid="account-row"
      data-account-id={account.id}
      data-active={active ? 'true' : 'false'}
      data-signed-out={signedOut ? 'true' : 'false'}
      className={cn(
        'flex items-center gap-4 rounded-xl border bg-ov-dark-900/80 p-4',
        active ? 'border-ov-orange/60' : 'border-border/40',
        signedOut && 'border-amber-400/60',
      )}
    >
      <div className="relative shrink-0">
        <PlayerHead skinUrl={account.profile.activeSkinUrl || account.profile.skinUrl || null} size={56} className="rounded-lg" alt={username} />
        {active && (
          <span className="absolute -right-1.5 -bottom-1.5 flex size-5 items-center justify-center rounded-full bg-ov-orange text-black" aria-label={t('accounts.active')}>
            <Check className="size-3.5" />
          </span>
        )}
      </div>
      <div className="flex min-w-0 flex-1 flex-col gap-1">
        <div className="flex min-w-0 items-center gap-2">
          <span data-testid="account-name" className="truncate text-lg font-semibold">
            {username}
          </span>
          <TypeIcon className="size-4 shrink-0 text-muted-foreground" aria-hidden />
          <span className="shrink-0 rounded-md border border-border/60 px-1.5 py-0.5 text-[0.65rem] font-bold tracking-wide text-muted-foreground">
            {account.type}
          </span>
        </div>
        <span className="text-xs text-muted-foreground">
          {t('accounts.added')} {addedDate(account.createdAt)}
        </span>
        {signedOut && (
          <span data-testid="account-signed-out" className="flex items-center gap-1.5 text-xs font-semibold text-amber-300">
            <AlertTriangle className="size-3.5 shrink-0" aria-hidden />
            {t('accounts.signInExpired')}
          </span>
        )}
      </div>
      <div className="flex shrink-0 items-center gap-2">
        {signedOut && (
          <Button size="sm" data-testid="account-sign-in-again" className="btn-primary-action text-black" onClick={onSignInAgain}>
            <LogIn />
            {t('accounts.signInAgain')}
          </Button>
        )}
        {!active && (
          <Button size="sm" variant="secondary" data-testid="account-set-active" onClick={onSetActive}>
            {t('accounts.setActive')}
          </Button>
        )}
        <Button size="sm" variant="secondary" onClick={onSkins}>
          <Palette />
          Skins &amp; Capes
        </Button>
        <Button
          size="sm"
          variant="ghost"
          title="Clear skin & cape cache for all profiles"
          disabled={clearingCache}
          onClick={onClearCache}
        >
          {clearingCache ? <Loader2 className="animate-spin" /> : <RefreshCw />}
          Clear cache
        </Button>
        <Button
          size="icon-sm"
          variant="ghost"
          data-testid="account-remove"
          aria-label={`${t('accounts.removeAccount')}: ${username}`}
          className="text-muted-foreground hover:text-destructive"
          onClick={onRemove}
        >
          <Trash2 />
        </Button>
      </div>
    </li>
  );
}
