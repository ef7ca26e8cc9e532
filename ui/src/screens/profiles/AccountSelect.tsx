// The editor's account field: which account the profile plays with, shown
// and not changed here (the launcher's active account, or the account the
// profile names), over the list of the user's accounts with their heads.

import { Link } from 'react-router';
import { PlayerHead } from '../../components/PlayerHead';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../../components/ui/select';
import { useTranslation } from '../../i18n';
import type { Account } from '../../lib/types';
import { cn } from '../../lib/utils';
import { accountPicture } from '../../shell/TopBar';
import { DEFAULT_ACCOUNT } from './profileForm';

export function AccountSelect({ value, accounts, marked }: { value: string; accounts: Account[]; marked: boolean }) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col gap-1.5 text-sm font-medium">
      <span id="profile-account-label">{t('profiles.account')}</span>
      <Select value={value} disabled>
        <SelectTrigger
          data-testid="profile-account-select"
          aria-labelledby="profile-account-label"
          className={cn('h-10 rounded-lg bg-ov-dark-900 px-3 text-base font-normal', marked ? 'border-destructive' : 'border-border')}
        >
          <SelectValue placeholder={accounts.length === 0 ? t('profiles.noAccountsAvailable') : t('profiles.selectAccount')} />
        </SelectTrigger>
        <SelectContent>
          <SelectItem value={DEFAULT_ACCOUNT}>{t('profiles.useActiveAccount')}</SelectItem>
          {accounts.map((account) => (
            <SelectItem key={account.id} value={account.id}>
              <span className="flex items-center gap-2" data-testid="profile-account-entry">
                <PlayerHead skinUrl={accountPicture(account)} size={20} className="rounded-sm" alt={account.profile.username} />
                {account.profile.username}
                <span className="text-muted-foreground">({account.type})</span>
              </span>
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
      {accounts.length === 0 && (
        <span className="text-xs font-normal text-muted-foreground">
          {t('profiles.pleaseCreateAccount')}{' '}
          <Link to="/accounts" className="text-ov-orange hover:underline">
            {t('profiles.goToAccounts')}
          </Link>
        </span>
      )}
    </div>
  );
}
