// The profile editor's dialog for a new profile: its name, game version
// and memory. Loaders, presets and Java choices join it in later versions.
import { Loader2 } from 'lucide-react';
import { Button } from '../../components/Button';
import { Modal } from '../../components/ui/dialog';
import { InlineError } from '../../errors/ErrorDisplay';
import { useTranslation } from '../../i18n';
import type { ManifestVersion } from '../../lib/types';
import { cn } from '../../lib/utils';
import { MemorySlider } from './MemorySlider';
import {
  isRecommendedVersion,
  MAX_PROFILE_NAME_LENGTH,
  sanitizeProfileName,
  withVersion,
  type MemoryScale,
  type ProfileForm,
} from './profileForm';

export interface ProfileEditorProps {
  open: boolean;
  form: ProfileForm;
  listed: ManifestVersion[];
  scale: MemoryScale;
  saving: boolean;
  error: string | null;
  onChange: (form: ProfileForm) => void;
  onSubmit: () => void;
  onClose: () => void;
}

const NAME_RULE = 'Only letters (a-z, A-Z), numbers (0-9), underscores (_), dashes (-), and periods (.) are allowed';

export function ProfileEditor({ open, form, listed, scale, saving, error, onChange, onSubmit, onClose }: ProfileEditorProps) {
  const { t } = useTranslation();
  const recommended = listed.filter((entry) => isRecommendedVersion(entry.id));
  const others = listed.filter((entry) => !isRecommendedVersion(entry.id));
  const versionKnown = listed.some((entry) => entry.id === form.version);
  const nameMarked = error !== null && /name/i.test(error);
  return (
    <Modal open={open} onClose={saving ? () => undefined : onClose} title={t('profiles.createNewProfile')} testId="profile-editor" className="w-[36rem]">
      <form
        className="flex flex-col gap-5"
        onSubmit={(event) => {
          event.preventDefault();
          if (!saving) onSubmit();
        }}
      >
        <label className="flex flex-col gap-1.5 text-sm font-medium">
          {t('profiles.profileName')}
          <input
            data-testid="profile-name"
            value={form.name}
            maxLength={MAX_PROFILE_NAME_LENGTH}
            title={NAME_RULE}
            placeholder={t('profiles.profileNamePlaceholder')}
            onChange={(event) => onChange({ ...form, name: sanitizeProfileName(event.target.value) })}
            className={cn(
              'h-10 rounded-lg border bg-ov-dark-900 px-3 text-base font-normal outline-none focus-visible:ring-2 focus-visible:ring-ov-orange/50',
              nameMarked ? 'border-destructive' : 'border-border',
            )}
          />
          <span className="text-xs font-normal text-muted-foreground">{t('profiles.profileNameHint')}</span>
        </label>

        <label className="flex flex-col gap-1.5 text-sm font-medium">
          {t('profiles.minecraftVersion')}
          <select
            data-testid="profile-version"
            value={form.version}
            onChange={(event) => onChange(withVersion(form, event.target.value))}
            className="h-10 rounded-lg border border-border bg-ov-dark-900 px-3 text-base font-normal outline-none focus-visible:ring-2 focus-visible:ring-ov-orange/50"
          >
            {!versionKnown && <option value={form.version}>{form.version}</option>}
            {recommended.length > 0 && (
              <optgroup label="Recommended Versions">
                {recommended.map((entry) => (
                  <option key={entry.id} value={entry.id}>
                    {entry.id} ✓ Full Support
                  </option>
                ))}
              </optgroup>
            )}
            {others.length > 0 && (
              <optgroup label="Other Versions">
                {others.map((entry) => (
                  <option key={entry.id} value={entry.id}>
                    {entry.id} ({entry.type})
                  </option>
                ))}
              </optgroup>
            )}
          </select>
        </label>

        <MemorySlider scale={scale} value={form.memory} onChange={(memory) => onChange({ ...form, memory })} />

        {error && <InlineError error={error} />}

        <div className="flex gap-3">
          <Button type="button" variant="secondary" className="flex-1" disabled={saving} onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button type="submit" data-testid="profile-save" className="btn-primary-action flex-1 text-black" disabled={saving}>
            {saving ? (
              <>
                <Loader2 className="animate-spin" />
                {t('profiles.saving')}
              </>
            ) : (
              t('profiles.createProfile')
            )}
          </Button>
        </div>
      </form>
    </Modal>
  );
}
