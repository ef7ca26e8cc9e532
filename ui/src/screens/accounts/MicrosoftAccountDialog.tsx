// "Add Microsoft Account": the sign-in window, or an authorization code
// pasted by hand under the advanced options.
import { ChevronDown, Loader2 } from 'lucide-react';
import { Button } from '../../components/Button';
import { Modal } from '../../components/ui/dialog';
import { useTranslation } from '../../i18n';
import { cn } from '../../lib/utils';
import type { XboxRefusal } from './accountRules';
import { FailureNotice, XboxRefusalNotice } from './FailureNotice';

export interface MicrosoftAccountDialogProps {
  open: boolean;
  busy: boolean;
  // Why the last sign-in or code failed, shown in the dialog.
  error: string | null;
  // The same failure when Xbox Live refused the account.
  xboxRefusal: XboxRefusal | null;
  // Opens an address in the system's browser.
  onOpenLink: (url: string) => void;
  code: string;
  advancedOpen: boolean;
  onCodeChange: (code: string) => void;
  onToggleAdvanced: () => void;
  onSignIn: () => void;
  onCompleteManually: () => void;
  onClose: () => void;
}

function MicrosoftMark() {
  return (
    <div className="grid size-9 grid-cols-2 gap-0.5 rounded-xl border border-white/10 bg-white/5 p-2" aria-hidden>
      <span className="bg-[#f25022]" />
      <span className="bg-[#7fba00]" />
      <span className="bg-[#00a4ef]" />
      <span className="bg-[#ffb900]" />
    </div>
  );
}

export function MicrosoftAccountDialog(props: MicrosoftAccountDialogProps) {
  const { t } = useTranslation();
  const { open, busy, code, advancedOpen } = props;
  const steps = ['accounts.msStep1', 'accounts.msStep2', 'accounts.msStep3'];
  return (
    <Modal open={open} onClose={props.onClose} title={t('accounts.addMicrosoftAccount')} testId="microsoft-dialog" icon={<MicrosoftMark />}>
      <ol className="flex flex-col gap-2 text-sm">
        {steps.map((key, index) => (
          <li key={key} className="flex items-start gap-3">
            <span className="flex size-6 shrink-0 items-center justify-center rounded-full bg-ov-orange/20 text-xs font-bold text-ov-orange">
              {index + 1}
            </span>
            <span className="pt-0.5 text-muted-foreground">{t(key)}</span>
          </li>
        ))}
      </ol>
      <Button data-testid="microsoft-sign-in" className="btn-primary-action h-11 text-black" disabled={busy} onClick={props.onSignIn}>
        {busy ? (
          <>
            <Loader2 className="animate-spin" />
            {t('accounts.authenticating')}
          </>
        ) : (
          t('accounts.signInWithMicrosoft')
        )}
      </Button>
      {props.xboxRefusal ? (
        <XboxRefusalNotice refusal={props.xboxRefusal} onOpen={props.onOpenLink} />
      ) : (
        props.error && <FailureNotice message={props.error} />
      )}
      <div className="border-t border-border/50 pt-3">
        <button
          type="button"
          aria-expanded={advancedOpen}
          onClick={props.onToggleAdvanced}
          className="flex items-center gap-1 text-sm text-muted-foreground hover:text-foreground"
        >
          {t('accounts.advancedOptions')}
          <ChevronDown className={cn('size-4 transition-transform', advancedOpen && 'rotate-180')} />
        </button>
        {advancedOpen && (
          <div className="mt-3 flex flex-col gap-2">
            <label className="flex flex-col gap-1.5 text-sm font-medium">
              {t('accounts.authorizationCodeManual')}
              <input
                data-testid="microsoft-code"
                value={code}
                autoComplete="off"
                spellCheck={false}
                placeholder={t('accounts.pasteAuthCode')}
                onChange={(event) => props.onCodeChange(event.target.value)}
                className="h-10 rounded-lg border border-border bg-ov-dark-900 px-3 font-mono text-sm font-normal outline-none focus-visible:ring-2 focus-visible:ring-ov-orange/50"
              />
            </label>
            <Button
              variant="secondary"
              data-testid="microsoft-complete"
              disabled={code === '' || busy}
              onClick={props.onCompleteManually}
            >
              {busy ? t('accounts.adding') : t('accounts.completeLoginManually')}
            </Button>
          </div>
        )}
      </div>
      <Button variant="ghost" onClick={props.onClose}>
        {t('common.cancel')}
      </Button>
    </Modal>
  );
}
