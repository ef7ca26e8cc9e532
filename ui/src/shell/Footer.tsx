import { ScrollText } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from '../i18n';
import { getVersion } from '../lib/bridge';
import { useLogStore } from '../stores/logStore';

export function Footer() {
  const { t } = useTranslation();
  const [version, setVersion] = useState('...');

  useEffect(() => {
    let current = true;
    getVersion()
      .then((value) => current && setVersion(`v${value}`))
      .catch(() => current && setVersion('unknown'));
    return () => {
      current = false;
    };
  }, []);

  return (
    <footer className="relative z-10 flex h-12 shrink-0 items-center justify-between gap-4 border-t border-border/30 bg-black/40 px-6 text-xs text-muted-foreground backdrop-blur-sm">
      <div className="flex items-center gap-2">
        {/* Still, not pulsing: an endless animation repaints the window
            many times a second for as long as the launcher is open. */}
        <span data-testid="status-dot" className="size-2 rounded-full bg-green-500 shadow-[0_0_6px] shadow-green-500/70" />
        <span>{t('footer.allSystemsOperational')}</span>
        <button
          type="button"
          data-testid="toggle-logs"
          title="Toggle log viewer (Ctrl+L)"
          onClick={() => useLogStore.getState().toggleVisibility()}
          className="ml-2 flex items-center gap-1 rounded-md border border-border/50 px-1.5 py-0.5 text-[10px] transition-colors hover:border-ov-orange/50 hover:text-foreground"
        >
          <ScrollText className="size-3" />
          Logs
        </button>
      </div>
      <div className="truncate">{t('footer.copyright')}</div>
      <div className="flex items-center gap-1">
        <span>{t('footer.version')}</span>
        <span data-testid="app-version" className="font-medium text-foreground/80">
          {version}
        </span>
      </div>
    </footer>
  );
}
