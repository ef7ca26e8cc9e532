// Stands in for a screen that a later version of the launcher brings.
import { Hourglass } from 'lucide-react';
import { useTranslation } from '../i18n';

export function ComingLater({ titleKey }: { titleKey: string }) {
  const { t } = useTranslation();
  return (
    <div data-testid="screen-placeholder" className="flex h-full flex-col items-center justify-center gap-3 p-12 text-center">
      <Hourglass className="size-10 text-ov-orange/70" />
      <h1 className="text-2xl font-bold text-foreground">{t(titleKey)}</h1>
      <p className="max-w-md text-sm text-muted-foreground">This screen is coming in a later version of Orvalis.</p>
    </div>
  );
}
