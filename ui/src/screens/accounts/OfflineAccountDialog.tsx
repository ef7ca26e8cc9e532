// "Add Local Profile": a user name with its rules shown while typing.
import { UserRound } from 'lucide-react';
import { Button } from '../../components/Button';
import { DialogIcon, Modal } from '../../components/ui/dialog';
import { useTranslation } from '../../i18n';
import { cn } from '../../lib/utils';
import { FailureNotice } from './FailureNotice';
import { clampUsername, USERNAME_MAX_LENGTH } from './accountRules';

export interface OfflineAccountDialogProps {
  open: boolean;
  name: string;
  // Translation key of the name's problem, or null.
  nameError: string | null;
  busy: boolean;
  // Why the last add failed, shown in the dialog above its buttons.
  error: string | null;
  onNameChange: (name: string) => void;
  onAdd: () => void;
  onClose: () => void;
  onPurchase: () => void;
}

export function OfflineAccountDialog({
  open,
  name,
  nameError,
  busy,
  error,
  onNameChange,
  onAdd,
  onClose,
  onPurchase,
}: OfflineAccountDialogProps) {
  const { t } = useTranslation();
  const disabled = name.trim() === '' || nameError !== null || busy;
  return (
    <Modal
      open={open}
      onClose={onClose}
      title={t('accounts.addOfflineAccount')}
      testId="offline-dialog"
      icon={
        <DialogIcon>
          <UserRound className="size-5" />
        </DialogIcon>
      }
    >
      <form
        className="flex flex-col gap-4"
        onSubmit={(event) => {
          event.preventDefault();
          if (nameError === null) onAdd();
        }}
      >
        <label className="flex flex-col gap-1.5 text-sm font-medium">
          {t('accounts.username')}
          <input
            autoFocus
            data-testid="offline-username"
            value={name}
            maxLength={USERNAME_MAX_LENGTH}
            placeholder={t('accounts.enterUsername')}
            aria-invalid={nameError !== null}
            aria-describedby="offline-username-hint"
            onChange={(event) => onNameChange(clampUsername(event.target.value))}
            className={cn(
              'h-10 rounded-lg border bg-ov-dark-900 px-3 text-base font-normal outline-none focus-visible:ring-2 focus-visible:ring-ov-orange/50',
              nameError ? 'border-destructive' : 'border-border',
            )}
          />
        </label>
        <div id="offline-username-hint" className="-mt-2 flex flex-col gap-1 text-xs">
          {nameError && (
            <p data-testid="offline-username-error" role="alert" className="text-destructive">
              {t(nameError)}
            </p>
          )}
          <p className="text-muted-foreground">
            {[...name].length}/{USERNAME_MAX_LENGTH} {t('accounts.usernameHint')}
          </p>
        </div>
        {error && <FailureNotice message={error} />}
        <div className="flex gap-3">
          <Button type="button" variant="secondary" className="flex-1" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button type="submit" data-testid="offline-add" className="btn-primary-action flex-1 text-black" disabled={disabled}>
            {busy ? t('accounts.adding') : t('accounts.addAccount')}
          </Button>
        </div>
        <Button type="button" variant="link" size="sm" className="self-center" onClick={onPurchase}>
          {t('accounts.purchaseGame')}
        </Button>
      </form>
    </Modal>
  );
}
