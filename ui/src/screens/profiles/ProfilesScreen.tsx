// The Profiles screen: the user's profiles as cards with their actions,
// the welcome card for a first profile, the editor that creates and
// changes profiles, and the mod manager of a Fabric or NeoForge profile.

import { Cpu, FolderOpen, Gamepad2, HardDrive, Layers, Loader2, Package, Pencil, Plus, ShieldCheck, Sparkles, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { Button } from '../../components/Button';
import { PlayerHead } from '../../components/PlayerHead';
import { ScreenHeader, WelcomeBadge } from '../../components/ScreenHeader';
import { useToast } from '../../components/Toast';
import { Badge } from '../../components/ui/badge';
import { ConfirmDialog } from '../../components/ui/confirm-dialog';
import { useTranslation } from '../../i18n';
import { classifyError } from '../../errors/classifyError';
import type { IntegrityIssue, JavaSetupProgress, Profile } from '../../lib/types';
import { cn } from '../../lib/utils';
import { getRequiredJavaMajor } from '../../lib/versions';
import { accountPicture } from '../../shell/TopBar';
import { cardAccount, type AccountsView } from './accountLine';
import { ModManager } from './ModManager';
import { ProfileEditor, type EditorTab, type RuntimeDownload } from './ProfileEditor';
import {
  editProfileForm,
  listedVersions,
  MAX_PROFILES,
  MAX_PROFILES_MESSAGE,
  memoryLabel,
  memoryScale,
  newProfileForm,
  pickVersionEntry,
  stagesPreset,
  withKnownRuntime,
  type ManagedJava,
  type ProfileForm,
} from './profileForm';
import { useProfilesDeps, type ProfilesDeps } from './profilesDeps';
import { presetGapsText } from './presetGaps';
import { checkProfileUpdate, saveDepsFromStores, saveProfile } from './saveProfile';
import { isHudSupported } from '../../lib/versions';

// Until the launcher answers with the machine's memory.
export const ASSUMED_TOTAL_MEMORY_MB = 16384;
// Runtime download progress repaints at most this often.
const PROGRESS_REPAINT_MS = 100;
// Long enough to read a few mods with their reasons.
const PRESET_GAPS_TOAST_MS = 15_000;

const IDLE: RuntimeDownload = { running: false, progress: null, error: null };
const NO_ACCOUNTS: AccountsView = { accounts: [], active: null };
const LOADER_NAMES: Record<string, string> = { fabric: 'Fabric', forge: 'Forge', neoforge: 'NeoForge' };

type RuntimeKind = 'java8' | 'jdk25' | 'jdk21';
const SETUP_COMMANDS: Record<RuntimeKind, string> = {
  java8: 'setup_bundled_java_8',
  jdk25: 'setup_bundled_neoforge_jdk',
  jdk21: 'setup_bundled_neoforge_jdk21',
};

// A runtime now in place: the settings store learns its path (which fills
// in a form still on "auto") and lists it among the installations.
function learnRuntime(deps: ProfilesDeps, kind: RuntimeKind) {
  const settingsStore = deps.useSettingsStore.getState();
  const check =
    kind === 'java8'
      ? settingsStore.checkBundledJava8()
      : kind === 'jdk21'
        ? settingsStore.checkBundledNeoForgeJdk21()
        : settingsStore.checkBundledNeoForgeJdk();
  void check.then(() => settingsStore.detectJava()).catch(() => undefined);
}

// The error table's title for a download whose bytes did not match its digest.
const DAMAGED_COPY_TITLE = 'errors.hashMismatch.title';

// Why the repair could not replace a file, with what to try: the first
// issue whose download failed names the file and its cause. A damaged copy
// from the server is no fault of the player's connection or disk; any other
// cause gets the advice the error table holds for it.
function unrepairedText(issues: unknown[], t: (key: string, values?: Record<string, string>) => string): string {
  const failed = issues.find(
    (issue): issue is IntegrityIssue => typeof issue === 'object' && issue !== null && typeof (issue as IntegrityIssue).repairError === 'string',
  );
  const head = `⚠ ${issues.length} issues could not be repaired.`;
  if (!failed?.repairError) return head;
  const cause = classifyError(failed.repairError);
  if (cause.title === DAMAGED_COPY_TITLE) return `${head} ${t('errors.repairDamagedCopy', { name: failed.name })}`;
  return `${head} ${failed.name}: ${t(cause.title, cause.values)} (${failed.repairError}). ${t(cause.suggestion, cause.values)}`;
}

function failureText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

export default function ProfilesScreen() {
  const deps = useProfilesDeps();
  const { t } = useTranslation();
  const { showToast } = useToast();
  const navigate = useNavigate();
  const profiles = deps.useProfileStore((state) => state.profiles);
  const selectedId = deps.useProfileStore((state) => state.selectedProfile?.id ?? null);
  const manifest = deps.useVersionStore((state) => state.manifest);
  const settings = deps.useSettingsStore((state) => state.settings);
  const java8 = deps.useSettingsStore((state) => state.bundledJava8Path);
  const jdk25 = deps.useSettingsStore((state) => state.bundledNeoForgeJdkPath);
  const jdk21 = deps.useSettingsStore((state) => state.bundledNeoForgeJdk21Path);
  const presets = deps.useModStore((state) => state.presets);

  const [totalMemoryMb, setTotalMemoryMb] = useState(ASSUMED_TOTAL_MEMORY_MB);
  const [editorOpen, setEditorOpen] = useState(false);
  const [editing, setEditing] = useState<Profile | null>(null);
  const [form, setForm] = useState<ProfileForm | null>(null);
  const [tab, setTab] = useState<EditorTab>('basic');
  const [showUnsupported, setShowUnsupported] = useState(false);
  const [saving, setSaving] = useState(false);
  const [status, setStatus] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<Profile | null>(null);
  const [modsOf, setModsOf] = useState<Profile | null>(null);
  const [repairing, setRepairing] = useState<string | null>(null);
  const [java8Download, setJava8Download] = useState<RuntimeDownload>(IDLE);
  const [jdkDownload, setJdkDownload] = useState<RuntimeDownload>(IDLE);
  const [accountsView, setAccountsView] = useState<AccountsView>(NO_ACCOUNTS);
  const lastPaint = useRef({ java8: 0, jdk: 0 });
  // The attempt each box shows: a new one is painted at once, however soon
  // it follows, since the wait before a retry sends nothing more.
  const lastAttempt = useRef<{ java8?: number; jdk?: number }>({});
  // Which opening of the editor is on screen (none while it is closed), so a
  // save that ends after its editor was closed reports to the user there.
  const editorSession = useRef<number | null>(null);
  const sessions = useRef(0);
  const showEditor = () => {
    sessions.current += 1;
    editorSession.current = sessions.current;
    setEditorOpen(true);
  };
  const closeEditor = () => {
    editorSession.current = null;
    setEditorOpen(false);
  };

  const managed: ManagedJava = { java8, jdk25, jdk21 };
  const listed = useMemo(
    () => listedVersions(manifest?.versions ?? [], settings?.showSnapshots ?? false),
    [manifest, settings?.showSnapshots],
  );
  const scale = useMemo(() => memoryScale(totalMemoryMb), [totalMemoryMb]);

  const readAccounts = useCallback(() => {
    const manager = deps.accounts();
    setAccountsView({ accounts: manager.getAccounts(), active: manager.getActiveAccount() });
  }, [deps]);

  // The account list: now, once the manager has read the launcher's
  // accounts (the screen may be the first to ask), and on every change.
  useEffect(() => {
    let mounted = true;
    readAccounts();
    deps
      .accounts()
      .initialize()
      .then(
        () => mounted && readAccounts(),
        (failure) => deps.log.error('Failed to load accounts:', failure),
      );
    const stop = deps.onAccountChanged(readAccounts);
    return () => {
      mounted = false;
      stop();
    };
  }, [deps, readAccounts]);

  useEffect(() => {
    let mounted = true;
    const stops: Array<() => void> = [];
    const keep = (stop: () => void) => (mounted ? stops.push(stop) : stop());
    void deps.useModStore.getState().setupProgressListener().then(keep);
    void deps
      .listen<JavaSetupProgress>('java-setup-progress', (payload) => {
        const which = payload.javaVersion === '8' ? 'java8' : payload.javaVersion.startsWith('neoforge_jdk') ? 'jdk' : null;
        if (!which) return;
        const setDownload = which === 'java8' ? setJava8Download : setJdkDownload;
        const kind: RuntimeKind = which === 'java8' ? 'java8' : payload.javaVersion === 'neoforge_jdk21' ? 'jdk21' : 'jdk25';
        if (payload.stage === 'complete') {
          setDownload(IDLE);
          learnRuntime(deps, kind);
          return;
        }
        const now = deps.now();
        const newAttempt = payload.attempt !== lastAttempt.current[which];
        if (!newAttempt && now - lastPaint.current[which] < PROGRESS_REPAINT_MS) return;
        lastPaint.current[which] = now;
        lastAttempt.current[which] = payload.attempt;
        setDownload({ running: true, progress: payload, error: null, kind });
      })
      .then(keep);
    deps.invoke<number>('get_total_memory_mb').then(
      (total) => mounted && Number(total) > 0 && setTotalMemoryMb(Number(total)),
      () => undefined,
    );
    void deps.useProfileStore.getState().fetchProfiles();
    if (!deps.useVersionStore.getState().manifest) void deps.useVersionStore.getState().fetchManifest();
    const settingsStore = deps.useSettingsStore.getState();
    if (!settingsStore.settings) void settingsStore.fetchSettings();
    void settingsStore.detectJava().catch(() => undefined);
    void settingsStore.checkBundledJava8().catch(() => undefined);
    void settingsStore.checkBundledNeoForgeJdk().catch(() => undefined);
    void settingsStore.checkBundledNeoForgeJdk21().catch(() => undefined);
    return () => {
      mounted = false;
      stops.forEach((stop) => stop());
    };
  }, [deps]);

  // A runtime that becomes known fills in a form still on "auto".
  useEffect(() => {
    setForm((current) => (current ? withKnownRuntime(current, { java8, jdk25, jdk21 }) : current));
  }, [java8, jdk25, jdk21]);

  const reloadPresets = useCallback(async () => {
    const store = deps.useModStore.getState();
    await store.fetchPresets().catch(() => undefined);
    await store.fetchModCompatibility(true);
  }, [deps]);

  const openEditor = () => {
    if (profiles.length >= MAX_PROFILES) {
      showToast(MAX_PROFILES_MESSAGE, 'error');
      return;
    }
    setError(null);
    readAccounts();
    setEditing(null);
    setTab('basic');
    setShowUnsupported(false);
    const store = deps.useModStore.getState();
    void store
      .fetchPresets()
      .catch(() => undefined)
      .then(() => store.fetchModCompatibility());
    setForm(newProfileForm({ profileCount: profiles.length, settings, listed }));
    showEditor();
  };

  const openEdit = (profile: Profile) => {
    setError(null);
    readAccounts();
    setEditing(profile);
    setTab('basic');
    setShowUnsupported(!isHudSupported(profile.version));
    setForm(withKnownRuntime(editProfileForm(profile), managed));
    showEditor();
  };

  // Another screen (Home's error panel) may send the user here to edit one
  // profile: its editor opens once that profile is listed.
  const location = useLocation();
  const editRequest = (location.state as { editProfileId?: string } | null)?.editProfileId ?? null;
  const editRequestHandled = useRef<string | null>(null);
  useEffect(() => {
    if (!editRequest || editRequestHandled.current === editRequest) return;
    const requested = profiles.find((profile) => profile.id === editRequest);
    if (!requested) return;
    editRequestHandled.current = editRequest;
    openEdit(requested);
    // openEdit reads the screen's current state; the request is handled once.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [editRequest, profiles]);

  const pickVersion = (value: string) => {
    if (!form) return;
    const picked = pickVersionEntry(form, value, managed);
    setForm(picked.form);
    if (picked.download) setUpRuntime(picked.download);
  };

  // Sets up a runtime the form needs. A failure stays in the editor, where
  // the runtime is missing, with its reason and a Retry.
  const setUpRuntime = (kind: RuntimeKind) => {
    const command = SETUP_COMMANDS[kind];
    const setDownload = kind === 'java8' ? setJava8Download : setJdkDownload;
    setDownload({ running: true, progress: null, error: null, kind });
    deps.invoke(command, { forceRedownload: false }).then(
      () => {
        // A runtime another launcher process set up meanwhile is answered
        // at once, without any progress: the wait ends with the answer too.
        const settingsStore = deps.useSettingsStore.getState();
        const known = kind === 'java8' ? settingsStore.bundledJava8Path : kind === 'jdk25' ? settingsStore.bundledNeoForgeJdkPath : settingsStore.bundledNeoForgeJdk21Path;
        setDownload(IDLE);
        if (!known) learnRuntime(deps, kind);
      },
      (failure) => {
        // Said, not only logged: the editor would otherwise go on promising
        // a download that is no longer coming.
        deps.log.warn(`Failed to set up the runtime (${command}):`, failure);
        setDownload({ running: false, progress: null, error: failureText(failure), kind });
      },
    );
  };

  // A save that installs the preset anew empties the mods folder: every file
  // of the player's that will move aside (listed, dropped in by hand,
  // disabled, a link) is named before anything moves, by the name the player
  // finds in the folder.
  // The save moves only the files named (`agreed`, once the player said
  // yes); one dropped in meanwhile refuses it, and Save asks again.
  const [settingAside, setSettingAside] = useState<string[] | null>(null);
  const submit = async (agreed: string[] | null = null) => {
    if (!form || saving) return;
    let moving: string[] = agreed ?? [];
    if (!agreed && editing && stagesPreset(form, editing)) {
      try {
        // A change the launcher would refuse is said before the question.
        await checkProfileUpdate(deps.invoke, editing, form);
        moving = (await deps.useModStore.getState().getProfileSetAsideMods(editing.id)).toSetAside;
      } catch (failure) {
        // Not knowing what would move, nothing moves.
        setError(failureText(failure));
        return;
      }
      if (moving.length > 0) {
        setSettingAside(moving);
        return;
      }
    }
    setSaving(true);
    setError(null);
    const session = editorSession.current;
    const outcome = await saveProfile(
      saveDepsFromStores({
        invoke: deps.invoke,
        log: deps.log,
        profileStore: deps.useProfileStore,
        modStore: deps.useModStore,
        settingsStore: deps.useSettingsStore,
        status: setStatus,
        now: deps.now,
        random: deps.random,
      }),
      form,
      editing,
      moving,
    );
    setSaving(false);
    const stillOpen = session !== null && editorSession.current === session;
    if (!outcome.ok) {
      if (stillOpen) setError(outcome.message);
      else showToast(outcome.message, 'error');
      return;
    }
    if (stillOpen) closeEditor();
    if (outcome.first && outcome.created) navigate('/', { replace: true });
    showToast(t(outcome.created ? 'profiles.profileCreated' : 'profiles.profileUpdated'), 'success');
    // The profile is saved, but not whole: the player is told which of the
    // preset's mods it lacks and why, for as long as it takes to read.
    if (outcome.gaps.length > 0) showToast(presetGapsText(outcome.gaps, t), 'error', PRESET_GAPS_TOAST_MS);
  };

  // The store keeps a refused delete's message; the user is told at once.
  const deleteProfile = async (profile: Profile) => {
    const store = deps.useProfileStore;
    await store.getState().deleteProfile(profile.id);
    const refused = store.getState().error;
    if (refused) showToast(refused, 'error');
  };

  const openFolder = async (profile: Profile) => {
    try {
      const path = await deps.invoke<string>('get_profile_game_dir', { profileId: profile.id });
      await deps.invoke('open_folder', { path });
    } catch (failure) {
      showToast(failureText(failure), 'error');
    }
  };

  const verifyAndRepair = async (version: string) => {
    setRepairing(version);
    const versions = deps.useVersionStore.getState();
    try {
      const report = await versions.verifyProfileIntegrity(version);
      if (report.issues.length === 0) {
        showToast(`✓ ${version} is healthy — all ${report.verified}/${report.totalFiles} verified.`, 'success');
      } else {
        showToast(`Found ${report.missing + report.corrupted} issues. Repairing...`, 'info');
        const repaired = await versions.repairProfileIntegrity(version);
        if (repaired.repaired > 0) showToast(`✓ Repaired ${repaired.repaired} files. ${repaired.verified}/${repaired.totalFiles} now verified.`, 'success');
        else showToast(unrepairedText(repaired.issues, t), 'error');
      }
    } catch (failure) {
      const text = failureText(failure);
      // A version never installed has nothing to repair: Play installs it.
      if (/^Version .* is not installed/.test(text)) showToast(`${version} is not installed yet. It installs when you press Play.`, 'info');
      else showToast(`Repair failed: ${text}`, 'error');
    } finally {
      setRepairing(null);
    }
  };

  // The crash dialog sends the player here to check and repair the crashed
  // profile's game version: it runs once, with the card's own toasts.
  const repairRequest = (location.state as { repairVersion?: string } | null)?.repairVersion ?? null;
  const repairRequestHandled = useRef<string | null>(null);
  useEffect(() => {
    if (!repairRequest || repairRequestHandled.current === location.key) return;
    repairRequestHandled.current = location.key;
    void verifyAndRepair(repairRequest);
    // verifyAndRepair reads the stores when it runs; each request is handled once.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [repairRequest, location.key]);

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
            const loader = LOADER_NAMES[profile.modLoader ?? ''];
            const preset = profile.modPreset && profile.modPreset !== 'none' ? presets.find((p) => p.id === profile.modPreset) : undefined;
            const player = cardAccount(profile, accountsView);
            const stop = (action: () => void) => (event: { stopPropagation(): void }) => {
              event.stopPropagation();
              action();
            };
            return (
              <li key={profile.id}>
                <div
                  role="button"
                  tabIndex={0}
                  data-testid="profile-card"
                  data-selected={selected ? 'true' : 'false'}
                  onClick={() => void deps.useProfileStore.getState().selectProfile(profile.id)}
                  onKeyDown={(event) => {
                    if (event.target === event.currentTarget && (event.key === 'Enter' || event.key === ' ')) {
                      event.preventDefault();
                      void deps.useProfileStore.getState().selectProfile(profile.id);
                    }
                  }}
                  className={cn(
                    'flex w-full cursor-pointer flex-col gap-3 rounded-xl border bg-ov-dark-900/80 p-4 text-left transition-colors hover:border-ov-orange/60',
                    selected ? 'border-ov-orange/70' : 'border-border/40',
                  )}
                >
                  <span className="flex items-center gap-3">
                    <PlayerHead
                      skinUrl={accountPicture(player.account)}
                      size={48}
                      className="shrink-0 rounded-lg"
                      alt={player.account?.profile.username ?? player.line}
                    />
                    <span className="flex min-w-0 flex-1 flex-col">
                      <span className="flex items-center justify-between gap-2">
                        <span className="truncate text-lg font-semibold">{profile.name}</span>
                        {selected && <span className="rounded-md bg-ov-orange px-1.5 py-0.5 text-[0.65rem] font-bold text-black">ACTIVE</span>}
                      </span>
                      <span className="truncate text-xs text-muted-foreground" data-testid="profile-account">
                        {player.line}
                      </span>
                    </span>
                  </span>
                  <span className="flex flex-wrap gap-1.5 text-xs">
                    <Badge variant="outline">{profile.version}</Badge>
                    {loader && <Badge variant="secondary">{loader}</Badge>}
                    <Badge variant="outline">Java {getRequiredJavaMajor(profile.version)}+</Badge>
                    <Badge variant="outline">{memoryLabel(profile.memory)}</Badge>
                    {preset && <Badge>{t(`presets.${preset.id}.name`)}</Badge>}
                  </span>
                  <span className="flex flex-wrap gap-1.5">
                    <Button size="sm" variant="secondary" data-testid="profile-edit" onClick={stop(() => openEdit(profile))}>
                      <Pencil />
                      {t('common.edit')}
                    </Button>
                    {(profile.modLoader === 'fabric' || profile.modLoader === 'neoforge') && (
                      <Button size="sm" variant="secondary" data-testid="profile-mods" title={t('mods.manageMods')} onClick={stop(() => setModsOf(profile))}>
                        <Package />
                        {t('mods.mods')}
                      </Button>
                    )}
                    <Button size="icon-sm" variant="ghost" title={t('common.open')} aria-label={t('common.open')} onClick={stop(() => void openFolder(profile))}>
                      <FolderOpen />
                    </Button>
                    <Button
                      size="icon-sm"
                      variant="ghost"
                      data-testid="profile-verify"
                      title="Verify & Repair"
                      aria-label="Verify & Repair"
                      disabled={repairing === profile.version}
                      onClick={stop(() => void verifyAndRepair(profile.version))}
                    >
                      {repairing === profile.version ? <Loader2 className="animate-spin" /> : <ShieldCheck />}
                    </Button>
                    <Button
                      size="icon-sm"
                      variant="ghost"
                      data-testid="profile-delete"
                      title={t('profiles.deleteProfile')}
                      aria-label={t('profiles.deleteProfile')}
                      onClick={stop(() => setDeleting(profile))}
                    >
                      <Trash2 />
                    </Button>
                  </span>
                </div>
              </li>
            );
          })}
        </ul>
      )}

      {form && (
        <ProfileEditor
          open={editorOpen}
          editing={editing}
          form={form}
          tab={tab}
          showUnsupported={showUnsupported}
          listed={listed}
          scale={scale}
          managed={managed}
          accounts={accountsView.accounts}
          java8Download={java8Download}
          onRetryRuntime={setUpRuntime}
          jdkDownload={jdkDownload}
          saving={saving}
          status={status}
          error={error}
          onTab={setTab}
          onShowUnsupported={setShowUnsupported}
          onChange={setForm}
          onPickVersion={pickVersion}
          onReloadPresets={() => void reloadPresets()}
          onRetry={() => {
            setError(null);
            deps.useModStore.getState().resetInstallState();
            void submit();
          }}
          onSubmit={() => void submit()}
          onClose={closeEditor}
        />
      )}

      {modsOf && <ModManager profile={modsOf} onClose={() => setModsOf(null)} />}

      <ConfirmDialog
        isOpen={deleting !== null}
        onClose={() => setDeleting(null)}
        onConfirm={() => {
          if (deleting) void deleteProfile(deleting);
          setDeleting(null);
        }}
        title={t('profiles.deleteProfile')}
        description={t('profiles.deleteProfileConfirm', { name: deleting?.name ?? '' })}
        confirmText={t('common.delete')}
        cancelText={t('common.cancel')}
        variant="danger"
      />

      <ConfirmDialog
        isOpen={settingAside !== null}
        onClose={() => setSettingAside(null)}
        onConfirm={() => {
          const agreed = settingAside ?? [];
          setSettingAside(null);
          void submit(agreed);
        }}
        title={t('profiles.setAsideTitle')}
        description={<span data-testid="set-aside-notice" tabIndex={0} className="block max-h-[45vh] overflow-y-auto break-words outline-none focus-visible:ring-2 focus-visible:ring-ov-orange/50">{t('profiles.setAsideDescription', { mods: (settingAside ?? []).join(', ') })}</span>}
        confirmText={t('profiles.setAsideConfirm')}
        cancelText={t('common.cancel')}
        variant="warning"
      />
    </div>
  );
}
