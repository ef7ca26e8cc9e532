// "Minecraft Not Found": the Microsoft account owns no copy of the game.
import { AlertTriangle } from 'lucide-react';
import { Button } from '../../components/Button';
import { DialogIcon, Modal } from '../../components/ui/dialog';
import { useTranslation } from '../../i18n';

export interface GameMissingDialogProps {
  open: boolean;
  onClose: () => void;
  onPurchase: () => void;
  onTryAnother: () => void;
}

export function GameMissingDialog({ open, onClose, onPurchase, onTryAnother }: GameMissingDialogProps) {
  const { t } = useTranslation();
  return (
    <Modal
      open={open}
      onClose={onClose}
      title={t('accounts.noMinecraftTitle')}
      testId="game-missing-dialog"
      icon={
        <DialogIcon tone="yellow">
          <AlertTriangle className="size-5" />
        </DialogIcon>
      }
    >
      <p className="text-sm text-muted-foreground">{t('accounts.noMinecraftDescription')}</p>
      <div className="flex gap-3">
        <Button className="btn-primary-action flex-1 text-black" onClick={onPurchase}>
          {t('accounts.noMinecraftPurchase')}
        </Button>
        <Button variant="secondary" className="flex-1" onClick={onTryAnother}>
          {t('accounts.noMinecraftTryAnother')}
        </Button>
      </div>
    </Modal>
  );
}
