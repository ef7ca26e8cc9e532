// The bar at the top of the launcher: logo, the five screens, and the
// community, language and account menus.
import { Check, ChevronDown, Globe, MessagesSquare, UserRound } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState, useTransition } from 'react';
import { Link, useLocation, useNavigate } from 'react-router';
import { AccountManager } from '../accounts/AccountManager';
import { notifyAccountChanged, onAccountChanged } from '../accounts/events';
import { Button } from '../components/Button';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from '../components/DropdownMenu';
import { TOP_BAR_ATTRIBUTE } from '../components/layers';
import { PlayerHead } from '../components/PlayerHead';
import { useToast } from '../components/Toast';
import { useTranslation } from '../i18n';
import { invoke } from '../lib/bridge';
import type { Account } from '../lib/types';
import { cn } from '../lib/utils';
import { resolveWebServiceUrl, webServiceUrl } from '../lib/webService';
import { activeNavIndex, DISCORD_INVITE_URL, NAV_ITEMS, underlineTransform } from './navigation';

export function accountPicture(account: Account | null | undefined): string | null {
  return account?.profile?.activeSkinUrl || account?.profile?.skinUrl || null;
}

// The logo picture's own size, drawn 40 px high.
const LOGO_WIDTH = 212;
const LOGO_HEIGHT = 40;

function accountTypeLabel(type: string): string {
  const lower = type.toLowerCase();
  return lower.charAt(0).toUpperCase() + lower.slice(1);
}

function NavigationTabs() {
  const { t, language } = useTranslation();
  const location = useLocation();
  const navigate = useNavigate();
  const [, startTransition] = useTransition();
  const [selected, setSelected] = useState(() => activeNavIndex(location.pathname));
  const barRef = useRef<HTMLDivElement>(null);
  const itemRefs = useRef<Array<HTMLButtonElement | null>>([]);
  const [underline, setUnderline] = useState<string | null>(null);

  useEffect(() => setSelected(activeNavIndex(location.pathname)), [location.pathname]);

  const place = useCallback(() => {
    const bar = barRef.current;
    const item = selected >= 0 ? itemRefs.current[selected] : null;
    if (!bar || !item) return setUnderline(null);
    const barBox = bar.getBoundingClientRect();
    const itemBox = item.getBoundingClientRect();
    setUnderline(underlineTransform(itemBox.left, itemBox.width, barBox.left));
  }, [selected]);

  useLayoutEffect(() => place(), [place, language]);

  useEffect(() => {
    const bar = barRef.current;
    const observer = typeof ResizeObserver !== 'undefined' && bar ? new ResizeObserver(() => place()) : null;
    if (bar) observer?.observe(bar);
    window.addEventListener('resize', place);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', place);
    };
  }, [place]);

  const choose = (index: number) => {
    const item = NAV_ITEMS[index];
    if (item.to === location.pathname) return;
    setSelected(index);
    startTransition(() => {
      void navigate(item.to);
    });
  };

  return (
    <nav ref={barRef} className="relative flex items-center gap-1" aria-label="Main">
      {NAV_ITEMS.map((item, index) => {
        const Icon = item.icon;
        const active = index === selected;
        return (
          <Button
            key={item.to}
            ref={(node) => {
              itemRefs.current[index] = node;
            }}
            variant="ghost"
            data-testid={`nav-${item.to === '/' ? 'home' : item.to.slice(1)}`}
            aria-current={active ? 'page' : undefined}
            onClick={() => choose(index)}
            className={cn(
              'h-10 gap-2 px-3 text-sm text-muted-foreground hover:bg-white/5 hover:text-foreground',
              active && 'text-ov-orange hover:text-ov-orange',
            )}
          >
            <Icon className="size-4" />
            {t(item.labelKey)}
          </Button>
        );
      })}
      {underline && (
        <span
          aria-hidden
          data-testid="nav-underline"
          className="pointer-events-none absolute bottom-0 left-0 h-0.5 w-[60px] origin-center rounded-full"
          style={{
            transform: underline,
            transition: 'transform 300ms cubic-bezier(0.4, 0, 0.2, 1)',
            background: 'linear-gradient(90deg, var(--color-ov-orange), var(--color-ov-yellow))',
          }}
        />
      )}
    </nav>
  );
}

function LanguageMenu() {
  const { language, setLanguage, languages, t } = useTranslation();
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button variant="ghost" size="sm" data-testid="language-menu" title={t('topbar.language')} className="gap-1.5 text-muted-foreground hover:bg-white/5 hover:text-foreground">
          <Globe className="size-4" />
          <span className="text-xs font-semibold">{language.toUpperCase()}</span>
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end" className="w-48">
        {languages.map((entry) => (
          <DropdownMenuItem
            key={entry.code}
            data-testid={`language-${entry.code}`}
            onSelect={() => setLanguage(entry.code)}
            className={cn(entry.code === language && 'bg-ov-orange/15 text-ov-orange')}
          >
            <span className="text-base leading-none">{entry.flag}</span>
            <span className="flex-1">{entry.name}</span>
            {entry.code === language && <Check className="size-4 text-ov-orange" />}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export function AccountMenu() {
  const { t } = useTranslation();
  const { showToast } = useToast();
  const [accounts, setAccounts] = useState<Account[]>([]);
  const [active, setActive] = useState<Account | null>(null);

  const readManager = useCallback(() => {
    const manager = AccountManager.getInstance();
    setAccounts(manager.getAccounts());
    setActive(manager.getActiveAccount() ?? null);
  }, []);

  const reload = useCallback(async () => {
    try {
      await AccountManager.getInstance().initialize();
      readManager();
    } catch (error) {
      console.error('Failed to load accounts:', error);
    }
  }, [readManager]);

  useEffect(() => {
    void reload();
    return onAccountChanged(readManager);
  }, [reload, readManager]);

  const choose = async (account: Account) => {
    try {
      await AccountManager.getInstance().setActiveAccount(account.id);
      setActive(account);
      notifyAccountChanged();
    } catch (error) {
      console.error('Failed to switch account:', error);
      // An expired sign-in, for one: the user learns why nothing changed.
      const reason = error instanceof Error ? error.message : String(error);
      showToast(`Could not switch to ${account.profile.username}: ${reason}`, 'error');
    }
  };

  return (
    <DropdownMenu onOpenChange={() => void reload()}>
      <DropdownMenuTrigger asChild>
        <Button variant="ghost" data-testid="account-menu" className="h-10 gap-2 px-2 text-sm hover:bg-white/5">
          {/* Picture and name keep one width whether the accounts have
              arrived or not, and whatever the name's length, so the screen
              tabs beside them stay where they were drawn. */}
          <span className="flex size-7 items-center justify-center">
            {active ? (
              <PlayerHead skinUrl={accountPicture(active)} size={28} className="rounded-md" alt={active.profile.username} />
            ) : (
              <UserRound className="size-5 text-muted-foreground" />
            )}
          </span>
          <span className="w-32 truncate text-left">{active ? active.profile.username : t('topbar.noAccount')}</span>
          <ChevronDown className="size-3.5 text-muted-foreground" />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end" className="w-64">
        <div className="max-h-[320px] overflow-y-auto">
          {accounts.length === 0 ? (
            <div className="px-2 py-3 text-center text-sm text-muted-foreground">No accounts added</div>
          ) : (
            accounts.map((account) => {
              const isActive = account.id === active?.id;
              return (
                <DropdownMenuItem
                  key={account.id}
                  data-testid="account-menu-item"
                  onSelect={() => void choose(account)}
                  className={cn('gap-3 py-2', isActive && 'bg-ov-orange/15')}
                >
                  <PlayerHead skinUrl={accountPicture(account)} size={32} className="rounded-md" alt={account.profile.username} />
                  <span className="flex min-w-0 flex-1 flex-col">
                    <span className="truncate font-medium">{account.profile.username}</span>
                    <span className="text-xs text-muted-foreground">{accountTypeLabel(account.type)}</span>
                  </span>
                  {isActive && <span className="size-2 rounded-full bg-ov-orange" aria-label="Active" />}
                </DropdownMenuItem>
              );
            })
          )}
        </div>
        <DropdownMenuSeparator />
        <DropdownMenuItem asChild>
          <Link to="/accounts">{t('topbar.manageAccounts')}</Link>
        </DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export function TopBar() {
  const { t } = useTranslation();
  const [serviceUrl, setServiceUrl] = useState(webServiceUrl);
  useEffect(() => {
    let current = true;
    void resolveWebServiceUrl().then((url) => current && setServiceUrl(url));
    return () => {
      current = false;
    };
  }, []);
  const isDev = serviceUrl.includes('localhost');
  return (
    <header className="sticky top-0 z-40 px-4 pt-3">
      <div
        {...{ [TOP_BAR_ATTRIBUTE]: '' }}
        className="mx-auto flex h-16 max-w-7xl items-center justify-between gap-4 rounded-2xl border border-border/40 bg-ov-dark-800/70 px-4 shadow-lg shadow-black/30 backdrop-blur-md"
      >
        <div className="flex items-center gap-2">
          <h1 data-testid="product-name" className="sr-only">
            Orvalis
          </h1>
          <Link to="/" className="flex items-center" aria-label="Orvalis">
            {/* The logo's box is laid out before the picture arrives: the
                screen tabs sit between the logo and the menus, and a box
                that grew when the picture decoded moved them under the
                pointer of whoever clicked early. */}
            <img src="/Orvalis Logo.png" alt="Orvalis" width={LOGO_WIDTH} height={LOGO_HEIGHT} className="h-10 w-auto [image-rendering:pixelated]" />
          </Link>
          {isDev && <span className="rounded-md border border-ov-yellow/40 bg-ov-yellow/15 px-1.5 py-0.5 text-[10px] font-bold text-ov-yellow">Dev</span>}
        </div>
        <NavigationTabs />
        <div className="flex items-center gap-1">
          <Button
            variant="ghost"
            size="icon"
            title={t('topbar.joinDiscord')}
            aria-label={t('topbar.joinDiscord')}
            onClick={() => invoke('open_browser_url', { url: DISCORD_INVITE_URL }).catch((error) => console.error('Failed to open Discord:', error))}
            className="text-[#5865F2] hover:bg-white/5 hover:text-[#5865F2]"
          >
            <MessagesSquare className="size-5" />
          </Button>
          <LanguageMenu />
          <AccountMenu />
        </div>
      </div>
    </header>
  );
}
