// The Profiles screen: the user's profiles as cards, the welcome card for a
// first profile, and the editor that creates one.

import { Cpu, Gamepad2, HardDrive, Layers, Plus, Sparkles } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { useNavigate } from 'react-router';
import { Button } from '../../components/Button';
import { ScreenHeader, WelcomeBadge } from '../../components/ScreenHeader';
import { useToast } from '../../components/Toast';
import { useTranslation } from '../../i18n';
import { cn } from '../../lib/utils';
import { ProfileEditor } from './ProfileEditor';
import {
  listedVersions,
  MAX_PROFILES,
  MAX_PROFILES_MESSAGE,
  memoryLabel,
  memoryScale,
  newProfileForm,
  type ProfileForm,
} from './profileForm';
import { useProfilesDeps } from './profilesDeps';
import { saveNewProfile } from './saveProfile';

// Until the launcher answers with the machine's memory.
export const ASSUMED_TOTAL_MEMORY_MB = 16384;

export default function ProfilesScreen() {
  const deps = useProfilesDeps();
  const { t } = useTranslation();
  const { showToast } = useToast();
  const navigate = useNavigate();
  const profiles = deps.useProfileStore((state) => state.profiles);
  const selectedId = deps.useProfileStore((state) => state.selectedProfile?.id ?? null);
  const manifest = deps.useVersionStore((state) => state.manifest);
  const settings = deps.useSettingsStore((state) => state.settings);

  const [totalMemoryMb, setTotalMemoryMb] = useState(ASSUMED_TOTAL_MEMORY_MB);
  const [editorOpen, setEditorOpen] = useState(false);
  const [form, setForm] = useState<ProfileForm | null>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const listed = useMemo(
    () => listedVersions(manifest?.versions ?? [], settings?.showSnapshots ?? false),
    [manifest, settings?.showSnapshots],
  );
  const scale = useMemo(() => memoryScale(totalMemoryMb), [totalMemoryMb]);

  useEffect(() => {
    let mounted = true;
    deps.invoke<number>('get_total_memory_mb').then(
      (total) => mounted && Number(total) > 0 && setTotalMemoryMb(Number(total)),
      () => undefined,
    );
    void deps.useProfileStore.getState().fetchProfiles();
    if (!deps.useVersionStore.getState().manifest) void deps.useVersionStore.getState().fetchManifest();
    if (!deps.useSettingsStore.getState().settings) void deps.useSettingsStore.getState().fetchSettings();
    return () => {
      mounted = false;
    };
  }, [deps]);

  const openEditor = () => {
    if (profiles.length >= MAX_PROFILES) {
      showToast(MAX_PROFILES_MESSAGE, 'error');
      return;
    }
    setError(null);
    setForm(newProfileForm({ profileCount: profiles.length, settings, listed }));
    setEditorOpen(true);
  };

  const submit = async () => {
    if (!form) return;
    setSaving(true);
    setError(null);
    const store = deps.useProfileStore;
    const outcome = await saveNewProfile(
      {
        invoke: deps.invoke,
        log: deps.log,
        profiles: {
          fetchProfiles: () => store.getState().fetchProfiles(),
          count: () => store.getState().profiles.length,
          createProfile: (data) => store.getState().createProfile(data),
          selectProfile: (id) => store.getState().selectProfile(id),
        },
      },
      form,
    );
    setSaving(false);
    if (!outcome.ok) {
      setError(outcome.message);
      return;
    }
    setEditorOpen(false);
    if (outcome.first) navigate('/', { replace: true });
    showToast(t('profiles.profileCreated'), 'success');
  };

  return (
    <div className="mx-auto flex h-full max-w-6xl flex-col gap-6 p-6" data-testid="profiles-screen">
      <ScreenHeader icon={Layers} title={t('profiles.title')} subtitle={t('profiles.subtitle')}>
        <Button data-testid="profiles-new" className="btn-primary-action text-black" onClick={openEditor}>
          <Plus />
          {t('profiles.newProfile')}
        </Button>
      </ScreenHeader>

      {profiles.length === 0 ? (
        <section data-testid="profiles-welcome" className="grid gap-6 rounded-2xl border border-ov-orange/30 bg-ov-dark-900/85 p-6 md:grid-cols-[3fr_2fr]">
          <div className="flex flex-col gap-4">
            <WelcomeBadge icon={<Sparkles className="size-3.5" aria-hidden />}>{t('profiles.gettingStarted')}</WelcomeBadge>
            <h2 className="text-2xl font-bold">{t('profiles.welcomeTitle')}</h2>
            <p className="text-muted-foreground">{t('profiles.welcomeDescription')}</p>
            <p className="font-semibold">{t('profiles.whatYouCanCustomize')}</p>
            <ul className="grid grid-cols-2 gap-2 text-sm text-muted-foreground">
              {[
                [Gamepad2, 'profiles.customizeVersion'],
                [HardDrive, 'profiles.customizeMemory'],
                [Sparkles, 'profiles.customizeMods'],
                [Cpu, 'profiles.customizeJava'],
              ].map(([Icon, key]) => {
                const ItemIcon = Icon as typeof Cpu;
                return (
                  <li key={key as string} className="flex items-center gap-2">
                    <ItemIcon className="size-4 text-ov-orange" aria-hidden />
                    {t(key as string)}
                  </li>
                );
              })}
            </ul>
          </div>
          <div className="flex flex-col gap-3 rounded-xl border border-border/40 bg-black/30 p-5">
            <p className="font-semibold">{t('profiles.quickStartTitle')}</p>
            <p className="text-sm text-muted-foreground">{t('profiles.quickStartDescription')}</p>
            <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 text-sm">
              <dt className="text-muted-foreground">{t('profiles.version')}</dt>
              <dd>{t('profiles.latestRelease')}</dd>
              <dt className="text-muted-foreground">{t('profiles.memory')}</dt>
              <dd>{t('profiles.defaultMemoryValue')}</dd>
              <dt className="text-muted-foreground">{t('profiles.modLoader')}</dt>
              <dd>{t('profiles.vanilla')}</dd>
            </dl>
            <Button data-testid="profiles-create-first" className="btn-primary-action mt-2 text-black" onClick={openEditor}>
              {t('profiles.createDefaultProfile')}
            </Button>
            <p className="text-center text-xs text-muted-foreground">{t('profiles.canCustomizeLater')}</p>
          </div>
        </section>
      ) : (
        <ul className="grid gap-4 md:grid-cols-2 xl:grid-cols-3" data-testid="profile-list">
          {profiles.map((profile) => {
            const selected = profile.id === selectedId;
            return (
              <li key={profile.id}>
                <button
                  type="button"
                  data-testid="profile-card"
                  data-selected={selected ? 'true' : 'false'}
                  onClick={() => void deps.useProfileStore.getState().selectProfile(profile.id)}
                  className={cn(
                    'flex w-full flex-col gap-2 rounded-xl border bg-ov-dark-900/80 p-4 text-left transition-colors hover:border-ov-orange/60',
                    selected ? 'border-ov-orange/70' : 'border-border/40',
                  )}
                >
                  <span className="flex items-center justify-between gap-2">
                    <span className="truncate text-lg font-semibold">{profile.name}</span>
                    {selected && <span className="rounded-md bg-ov-orange px-1.5 py-0.5 text-[0.65rem] font-bold text-black">ACTIVE</span>}
                  </span>
                  <span className="flex flex-wrap gap-2 text-xs">
                    <span className="rounded-md border border-border/60 px-1.5 py-0.5">{profile.version}</span>
                    <span className="rounded-md border border-border/60 px-1.5 py-0.5">{memoryLabel(profile.memory)}</span>
                  </span>
                </button>
              </li>
            );
          })}
        </ul>
      )}

      {form && (
        <ProfileEditor
          open={editorOpen}
          form={form}
          listed={listed}
          scale={scale}
          saving={saving}
          error={error}
          onChange={setForm}
          onSubmit={() => void submit()}
          onClose={() => setEditorOpen(false)}
        />
      )}
    </div>
  );
}
