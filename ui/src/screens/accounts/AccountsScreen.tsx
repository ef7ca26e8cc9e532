// The Accounts screen: the user's game accounts, where they are added
// (offline by name, Microsoft through the sign-in window or a pasted code),
// made active and removed, with the skins dialog and the skin caches.

import { ChevronRight, Shield, Sparkles, UserRound, Users } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router';
import { ScreenHeader, WelcomeBadge } from '../../components/ScreenHeader';
import { useToast } from '../../components/Toast';
import { ConfirmDialog } from '../../components/ui/confirm-dialog';
import { useTranslation } from '../../i18n';
import type { Account } from '../../lib/types';
import { cn } from '../../lib/utils';
import { TextureManager } from '../skins/TextureManager';
import { addMicrosoftAccount, addOfflineAccount, signInThroughWindow, type AddOutcome } from './accountActions';
import {
  atAccountLimit,
  cacheClearedMessage,
  failureMessage,
  failureText,
  isGameProfileMissing,
  isSignInClosedByUser,
  MAX_ACCOUNTS_MESSAGE,
  MISSING_CODE_MESSAGE,
  usernameError,
  xboxRefusal,
  type XboxRefusal,
} from './accountRules';
import { AccountRow } from './AccountRow';
import { useAccountsDeps } from './accountsDeps';
import { FailureNotice } from './FailureNotice';
import { GameMissingDialog } from './GameMissingDialog';
import { MicrosoftAccountDialog } from './MicrosoftAccountDialog';
import { OfflineAccountDialog } from './OfflineAccountDialog';

interface Removal {
  id: string;
  name: string;
}

type FailurePlace = 'offline' | 'microsoft' | 'removal' | 'screen';

interface Failure {
  message: string;
  place: FailurePlace;
  // Xbox Live refused the account: told in plain words, not as its answer.
  xbox?: XboxRefusal;
}

interface SkinsTarget {
  username: string;
  accountId: string;
}

function MethodCard({
  testId,
  icon,
  title,
  description,
  onClick,
  children,
}: {
  testId: string;
  icon: ReactNode;
  title: string;
  description: ReactNode;
  onClick: () => void;
  children?: ReactNode;
}) {
  return (
    <div className="flex items-center gap-2 rounded-xl border border-border/40 bg-ov-dark-900/80 transition-colors hover:border-ov-orange/60">
      <button type="button" data-testid={testId} onClick={onClick} className="flex min-w-0 flex-1 items-center gap-4 p-4 text-left">
        <div className="shrink-0 rounded-xl border border-ov-orange/30 bg-ov-orange/15 p-3 text-ov-orange">{icon}</div>
        <div className="min-w-0 flex-1">
          <p className="font-semibold">{title}</p>
          <p className="text-sm text-muted-foreground">{description}</p>
        </div>
        <ChevronRight className="size-5 shrink-0 text-muted-foreground" aria-hidden />
      </button>
      {children}
    </div>
  );
}

export default function AccountsScreen() {
  const deps = useAccountsDeps();
  const { t } = useTranslation();
  const { showToast } = useToast();
  const navigate = useNavigate();

  const [accounts, setAccounts] = useState<Account[]>([]);
  const [activeId, setActiveId] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // The last failure and where it happened, so it is shown there.
  const [error, setError] = useState<Failure | null>(null);
  const [offlineOpen, setOfflineOpen] = useState(false);
  const [name, setName] = useState('');
  const [nameError, setNameError] = useState<string | null>(null);
  const [microsoftOpen, setMicrosoftOpen] = useState(false);
  const [code, setCode] = useState('');
  const [advancedOpen, setAdvancedOpen] = useState(false);
  const verifier = useRef<string | undefined>(undefined);
  // Numbers the sign-ins through the window; closing the dialog drops the
  // one running, and only the latest may change the screen when it ends.
  const signInAttempt = useRef(0);
  const [removal, setRemoval] = useState<Removal | null>(null);
  const [skinsTarget, setSkinsTarget] = useState<SkinsTarget | null>(null);
  const [gameMissingOpen, setGameMissingOpen] = useState(false);
  const [clearingCache, setClearingCache] = useState(false);
  const clearing = useRef(false);

  const readAccounts = useCallback(() => {
    const manager = deps.accounts();
    setAccounts(manager.getAccounts());
    setActiveId(manager.getActiveAccount()?.id ?? null);
  }, [deps]);

  useEffect(() => {
    let mounted = true;
    deps
      .accounts()
      .initialize()
      .catch((failure) => deps.log.error('Failed to load accounts:', failure))
      .finally(() => mounted && readAccounts());
    const unsubscribe = deps.onAccountChanged(readAccounts);
    return () => {
      mounted = false;
      unsubscribe();
    };
  }, [deps, readAccounts]);

  // The limit comes before any launcher call: answers whether it refused.
  const refusedAtLimit = (place: FailurePlace) => {
    if (!atAccountLimit(accounts.length)) return false;
    setError({ message: MAX_ACCOUNTS_MESSAGE, place });
    return true;
  };

  const afterAdd = (outcome: AddOutcome) => {
    readAccounts();
    if (outcome.toProfiles) navigate('/profiles', { replace: true });
  };

  const openBrowser = (url: string) => {
    void deps.invoke('open_browser_url', { url });
  };

  // Offline accounts.
  const changeName = (typed: string) => {
    setName(typed);
    setNameError(usernameError(typed));
  };

  const closeOffline = () => {
    setOfflineOpen(false);
  };

  const addOffline = async () => {
    const trimmed = name.trim();
    if (trimmed === '') return;
    const problem = usernameError(trimmed);
    if (problem) {
      setNameError(problem);
      return;
    }
    if (refusedAtLimit('offline')) return;
    setBusy(true);
    setError(null);
    try {
      const outcome = await addOfflineAccount(deps, trimmed);
      setName('');
      setNameError(null);
      setOfflineOpen(false);
      showToast(t('accounts.accountAdded'), 'success');
      afterAdd(outcome);
    } catch (failure) {
      setError({ message: failureText(failure), place: 'offline' });
    } finally {
      setBusy(false);
    }
  };

  // Microsoft accounts.
  const resetMicrosoft = () => {
    signInAttempt.current += 1;
    setMicrosoftOpen(false);
    setBusy(false);
    setCode('');
    verifier.current = undefined;
    setError(null);
    setAdvancedOpen(false);
  };

  const showSignInFailure = (failure: unknown, prefix: string, text: string) => {
    if (isGameProfileMissing(text)) {
      setMicrosoftOpen(false);
      setGameMissingOpen(true);
    } else if (prefix === 'Login failed: ' || !isSignInClosedByUser(text)) {
      const message = `${prefix}${prefix === 'Login failed: ' ? failureMessage(failure) : text}`;
      setError({ message, place: 'microsoft', xbox: xboxRefusal(text) ?? undefined });
    }
    setCode('');
    verifier.current = undefined;
  };

  const signIn = async () => {
    if (refusedAtLimit('microsoft')) return;
    const attempt = ++signInAttempt.current;
    const latest = () => attempt === signInAttempt.current;
    setError(null);
    setBusy(true);
    setAdvancedOpen(false);
    try {
      const answer = await signInThroughWindow(deps, (remembered) => {
        if (latest()) verifier.current = remembered;
      });
      // A sign-in the user has since closed the dialog on, or started again,
      // is dropped: its window was closed or replaced.
      if (!latest()) return;
      setCode(answer.code);
      if (answer.code !== '') {
        const outcome = await addMicrosoftAccount(deps, answer.code, answer.verifier);
        if (latest()) {
          setMicrosoftOpen(false);
          setCode('');
          verifier.current = undefined;
        }
        afterAdd(outcome);
      }
    } catch (failure) {
      if (latest()) showSignInFailure(failure, 'Authentication failed: ', failureText(failure));
    } finally {
      if (latest()) setBusy(false);
    }
  };

  const completeManually = async () => {
    const trimmed = code.trim();
    if (trimmed === '') {
      setError({ message: MISSING_CODE_MESSAGE, place: 'microsoft' });
      return;
    }
    if (refusedAtLimit('microsoft')) return;
    setBusy(true);
    setError(null);
    try {
      const outcome = await addMicrosoftAccount(deps, trimmed, verifier.current);
      setMicrosoftOpen(false);
      setCode('');
      verifier.current = undefined;
      showToast(t('accounts.accountAdded'), 'success');
      afterAdd(outcome);
    } catch (failure) {
      showSignInFailure(failure, 'Login failed: ', failureText(failure));
    } finally {
      setBusy(false);
    }
  };

  // The list's actions.
  const setActive = async (id: string) => {
    setError(null);
    try {
      await deps.accounts().setActiveAccount(id);
      setActiveId(id);
      deps.notifyAccountChanged();
    } catch (failure) {
      setError({ message: failureText(failure), place: 'screen' });
    }
  };

  const confirmRemoval = async () => {
    if (!removal) return;
    setError(null);
    try {
      const manager = deps.accounts();
      await manager.removeAccount(removal.id);
      setAccounts(manager.getAccounts());
      if (removal.id === activeId) setActiveId(manager.getActiveAccount()?.id ?? null);
      deps.notifyAccountChanged();
      setRemoval(null);
    } catch (failure) {
      setError({ message: failureText(failure), place: 'removal' });
    }
  };

  const clearSkinCache = async () => {
    if (clearing.current) return;
    clearing.current = true;
    setClearingCache(true);
    try {
      const cleared = await deps.invoke<number>('clear_skin_loader_cache');
      showToast(cacheClearedMessage(Number(cleared) || 0), 'success');
    } catch (failure) {
      deps.log.error('Failed to clear skin cache:', failure);
      showToast('Failed to clear skin cache', 'error');
    } finally {
      clearing.current = false;
      setClearingCache(false);
    }
  };

  const dialogOpen = offlineOpen || microsoftOpen || removal !== null;

  const openOffline = () => setOfflineOpen(true);
  const openMicrosoft = () => setMicrosoftOpen(true);

  const purchaseLink = (
    <button type="button" className="text-ov-orange hover:underline" onClick={() => openBrowser(deps.gamePages.website)}>
      {t('accounts.purchaseGame')}
    </button>
  );

  return (
    <div className="mx-auto flex h-full max-w-5xl flex-col gap-6 p-6" data-testid="accounts-screen">
      <ScreenHeader icon={Users} title={t('accounts.title')} subtitle={t('accounts.subtitle')} />

      {accounts.length === 0 ? (
        <section data-testid="accounts-welcome" className="flex flex-col gap-5 rounded-2xl border border-ov-orange/30 bg-ov-dark-900/85 p-6">
          <WelcomeBadge icon={<Sparkles className="size-3.5" aria-hidden />}>{t('accounts.gettingStarted')}</WelcomeBadge>
          <div>
            <h2 className="text-2xl font-bold">{t('accounts.welcomeTitle')}</h2>
            <p className="mt-2 max-w-3xl text-muted-foreground">{t('accounts.welcomeDescription')}</p>
          </div>
          <ol className="grid gap-3 md:grid-cols-3">
            {[1, 2, 3].map((step) => (
              <li
                key={step}
                className={cn(
                  'flex items-start gap-3 rounded-xl border p-3',
                  step === 1 ? 'border-ov-orange/50 bg-ov-orange/10' : 'border-border/40',
                )}
              >
                <span
                  className={cn(
                    'flex size-7 shrink-0 items-center justify-center rounded-full text-sm font-bold',
                    step === 1 ? 'bg-ov-orange text-black' : 'bg-white/10 text-muted-foreground',
                  )}
                >
                  {step}
                </span>
                <span>
                  <span className="block font-semibold">{t(`accounts.step${step}Title`)}</span>
                  <span className="block text-sm text-muted-foreground">{t(`accounts.step${step}Description`)}</span>
                </span>
              </li>
            ))}
          </ol>
          <div className="flex flex-col gap-3">
            <p className="font-semibold">{t('accounts.chooseMethod')}</p>
            <div className="grid gap-3 md:grid-cols-2">
              <MethodCard
                testId="add-offline"
                icon={<UserRound className="size-6" />}
                title={t('accounts.offlineMode')}
                description={t('accounts.offlineQuickDesc')}
                onClick={openOffline}
              />
              <MethodCard
                testId="add-microsoft"
                icon={<Shield className="size-6" />}
                title={t('accounts.microsoftLogin')}
                description={t('accounts.microsoftQuickDesc')}
                onClick={openMicrosoft}
              />
            </div>
          </div>
        </section>
      ) : (
        <>
          <div className="grid gap-3 md:grid-cols-2">
            <MethodCard
              testId="add-offline"
              icon={<UserRound className="size-6" />}
              title={t('accounts.offlineMode')}
              description={t('accounts.playWithoutAuth')}
              onClick={openOffline}
            >
              <span className="pr-4 text-sm text-muted-foreground">
                — {purchaseLink}
              </span>
            </MethodCard>
            <MethodCard
              testId="add-microsoft"
              icon={<Shield className="size-6" />}
              title={t('accounts.microsoftLogin')}
              description={t('accounts.officialLogin')}
              onClick={openMicrosoft}
            />
          </div>
          <section className="flex flex-col gap-3">
            <h2 className="text-lg font-semibold">{t('accounts.yourAccounts')}</h2>
            <ul className="flex flex-col gap-3" data-testid="account-list">
              {accounts.map((account) => (
                <AccountRow
                  key={account.id}
                  account={account}
                  active={account.id === activeId}
                  clearingCache={clearingCache}
                  onSetActive={() => void setActive(account.id)}
                  onSkins={() => setSkinsTarget({ username: account.profile.username, accountId: account.id })}
                  onClearCache={() => void clearSkinCache()}
                  onRemove={() => setRemoval({ id: account.id, name: account.profile.username })}
                  onSignInAgain={openMicrosoft}
                />
              ))}
            </ul>
          </section>
        </>
      )}

      {/* With a dialog open the rest of the screen lies under its backdrop:
          the failure is shown in that dialog instead. */}
      {error && !dialogOpen && <FailureNotice message={error.message} />}

      <OfflineAccountDialog
        open={offlineOpen}
        name={name}
        nameError={nameError}
        busy={busy}
        error={error?.place === 'offline' ? error.message : null}
        onNameChange={changeName}
        onAdd={() => void addOffline()}
        onClose={closeOffline}
        onPurchase={() => openBrowser(deps.gamePages.website)}
      />
      <MicrosoftAccountDialog
        open={microsoftOpen}
        busy={busy}
        error={error?.place === 'microsoft' ? error.message : null}
        xboxRefusal={error?.place === 'microsoft' ? (error.xbox ?? null) : null}
        onOpenLink={openBrowser}
        code={code}
        advancedOpen={advancedOpen}
        onCodeChange={setCode}
        onToggleAdvanced={() => setAdvancedOpen((open) => !open)}
        onSignIn={() => void signIn()}
        onCompleteManually={() => void completeManually()}
        onClose={resetMicrosoft}
      />
      <GameMissingDialog
        open={gameMissingOpen}
        onClose={() => setGameMissingOpen(false)}
        onPurchase={() => {
          setGameMissingOpen(false);
          openBrowser(deps.gamePages.purchase);
        }}
        onTryAnother={() => {
          setGameMissingOpen(false);
          setMicrosoftOpen(true);
        }}
      />
      <ConfirmDialog
        isOpen={removal !== null}
        onClose={() => setRemoval(null)}
        onConfirm={() => void confirmRemoval()}
        title={t('accounts.removeAccount')}
        description={
          <>
            {t('accounts.removeAccountConfirm', { name: removal?.name ?? '' })}
            {error?.place === 'removal' && (
              <div className="mt-4">
                <FailureNotice message={error.message} />
              </div>
            )}
          </>
        }
        confirmText={t('common.delete')}
        cancelText={t('common.cancel')}
        variant="danger"
      />
      {skinsTarget && (
        <TextureManager
          isOpen
          username={skinsTarget.username}
          accountId={skinsTarget.accountId}
          onClose={() => setSkinsTarget(null)}
        />
      )}
    </div>
  );
}
