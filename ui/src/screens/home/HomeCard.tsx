// A plain card with the selected profile, holding the Play button at its
// foot: the screens' tests use it in place of the player card and its 3D view.

import type { ReactNode } from 'react';
import { useTranslation } from '../../i18n';
import type { Profile } from '../../lib/types';

export function HomeCard({ profile, children }: { profile: Profile | null; children?: ReactNode }) {
  const { t } = useTranslation();
  return (
    <section className="flex min-w-0 flex-1 flex-col justify-end gap-4 rounded-2xl border border-white/10 bg-ov-dark-900/80 p-6">
      {profile ? (
        <div>
          <p className="text-2xl font-bold">{profile.name}</p>
          <p className="text-sm text-muted-foreground">
            {profile.version}
            {profile.modLoader && profile.modLoader !== 'vanilla' ? ` · ${profile.modLoader}` : ''}
          </p>
        </div>
      ) : (
        <div>
          <p className="text-xl font-bold">{t('home.noProfileSelected')}</p>
          <p className="text-sm text-muted-foreground">{t('home.selectProfileToPlay')}</p>
        </div>
      )}
      {children}
    </section>
  );
}
