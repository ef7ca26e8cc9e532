// The profile editor's dialog: basic information (name, account, version
// with its loader), Java and memory, and the mod presets, over the form
// the Profiles screen keeps.
import { Loader2, RefreshCw } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { Button } from '../../components/Button';
import { useToast } from '../../components/Toast';
import { Badge } from '../../components/ui/badge';
import { Modal } from '../../components/ui/dialog';
import { describeError } from '../../errors/classifyError';
import { InlineError } from '../../errors/ErrorDisplay';
import { useTranslation } from '../../i18n';
import type { Account, JavaSetupProgress, ManifestVersion, Profile } from '../../lib/types';
import { browseForJava, fileName, pickedJavaProblem } from '../../lib/pickedJava';
import { cn } from '../../lib/utils';
import { runtimeFailureAdvice } from '../../lib/runtimeSetupFailure';
import { getRequiredJavaMajor, isHudSupported, isJavaCompatible, isNeoForgeSupported, supportsFabric } from '../../lib/versions';
import { AccountSelect } from './AccountSelect';
import { MemorySlider } from './MemorySlider';
import { ProgressBox } from './ProgressBox';
import { presetStanding } from './modStore';
import {
  isForge189,
  isNeoForgeProfile,
  MAX_PROFILE_NAME_LENGTH,
  sanitizeProfileName,
  versionEntryValue,
  versionGroups,
  type ManagedJava,
  type MemoryScale,
  type ProfileForm,
} from './profileForm';
import { useProfilesDeps } from './profilesDeps';

export type EditorTab = 'basic' | 'performance' | 'mods';

export type RuntimeKind = 'java8' | 'jdk25' | 'jdk21';

export interface RuntimeDownload {
  running: boolean;
  progress: JavaSetupProgress | null;
  // Why the last setup failed; the runtime is still missing.
  error: string | null;
  kind?: RuntimeKind;
}

export interface ProfileEditorProps {
  open: boolean;
  editing: Profile | null;
  form: ProfileForm;
  tab: EditorTab;
  showUnsupported: boolean;
  listed: ManifestVersion[];
  scale: MemoryScale;
  managed: ManagedJava;
  accounts: Account[];
  java8Download: RuntimeDownload;
  jdkDownload: RuntimeDownload;
  saving: boolean;
  status: string | null;
  error: string | null;
  onTab: (tab: EditorTab) => void;
  onShowUnsupported: (show: boolean) => void;
  onChange: (form: ProfileForm) => void;
  onPickVersion: (value: string) => void;
  onReloadPresets: () => void;
  onRetry: () => void;
  onRetryRuntime: (kind: RuntimeKind) => void;
  onSubmit: () => void;
  onClose: () => void;
}

const NAME_RULE = 'Only letters (a-z, A-Z), numbers (0-9), underscores (_), dashes (-), and periods (.) are allowed';
const FIELD = 'h-10 rounded-lg border bg-ov-dark-900 px-3 text-base font-normal outline-none focus-visible:ring-2 focus-visible:ring-ov-orange/50';

// A runtime download's box; the Performance tab, where the Java is chosen,
// adds the download's own status line. A download being retried says which
// attempt runs, in every tab.
function DownloadBox({ label, progress, withStatus = false }: { label: string; progress: JavaSetupProgress; withStatus?: boolean }) {
  const { t } = useTranslation();
  const attempt = progress.stage === 'downloading' && typeof progress.attempt === 'number' && progress.attempt > 1 ? progress.attempt : null;
  const detail = (
    <>
      {withStatus && progress.status && <span className="block">{progress.status}</span>}
      {attempt !== null && (
        <span className="block text-warning" data-testid="runtime-download-retry">
          {t('common.retryingAttempt', { attempt })}
        </span>
      )}
    </>
  );
  const hasDetail = (withStatus && Boolean(progress.status)) || attempt !== null;
  return <ProgressBox testId="runtime-download" label={label} percent={progress.percentage ?? 0} detail={hasDetail ? detail : undefined} />;
}

// A runtime setup that failed: its reason, the advice its cause calls for,
// and a Retry that starts the setup again.
function RuntimeFailure({ error, onRetry }: { error: string; onRetry: () => void }) {
  const { t } = useTranslation();
  const advice = runtimeFailureAdvice(error);
  return (
    <div role="alert" data-testid="runtime-download-error" className="flex flex-col gap-2 rounded-lg border border-red-500/40 bg-red-500/10 p-3 text-xs">
      <span className="break-words text-red-400">{error}</span>
      {advice && <span className="text-amber-200">{t(advice)}</span>}
      <Button type="button" size="sm" variant="secondary" className="self-start" data-testid="runtime-download-retry-button" onClick={onRetry}>
        {t('java.retry')}
      </Button>
    </div>
  );
}

// The setup of a runtime the form needs, as it stands: its progress while
// it runs, its failure with a Retry once it has failed, else nothing.
function RuntimeStatus({ download, label, withStatus = false, onRetry }: { download: RuntimeDownload; label: string; withStatus?: boolean; onRetry: (kind: RuntimeKind) => void }) {
  if (download.running) return download.progress ? <DownloadBox label={label} progress={download.progress} withStatus={withStatus} /> : null;
  const { error, kind } = download;
  if (error && kind) return <RuntimeFailure error={error} onRetry={() => onRetry(kind)} />;
  return null;
}

export function ProfileEditor(props: ProfileEditorProps) {
  const { form, editing, tab, listed, managed, saving, error, onChange } = props;
  const deps = useProfilesDeps();
  const { t } = useTranslation();
  const { showToast } = useToast();
  const nameField = useRef<HTMLInputElement>(null);
  const isInstalling = deps.useModStore((state) => state.isInstalling);
  const installProgress = deps.useModStore((state) => state.installProgress);
  const storeError = deps.useModStore((state) => state.error);
  const presets = deps.useModStore((state) => state.presets);
  const compatibility = deps.useModStore((state) => state.modCompatibility);
  const loadingCompatibility = deps.useModStore((state) => state.isLoadingCompatibility);
  const compatibilityError = deps.useModStore((state) => state.compatibilityError);
  const profilesLoading = deps.useProfileStore((state) => state.isLoading);
  const installations = deps.useSettingsStore((state) => state.javaInstallations);
  const bundledJavaPath = deps.useSettingsStore((state) => state.bundledJavaPath);
  const bundledJavaInfo = deps.useSettingsStore((state) => state.bundledJavaInfo);
  const bundledJava8Info = deps.useSettingsStore((state) => state.bundledJava8Info);

  const forge = isForge189(form);
  const neo = isNeoForgeProfile(form);
  const hud = isHudSupported(form.version);
  const java8Missing = forge && form.javaPath === 'auto' && !managed.java8;
  const jdkMissing = neo && form.javaPath === 'auto' && !managed[form.version.startsWith('2') ? 'jdk25' : 'jdk21'];
  const busy = saving || isInstalling;
  const compatibleOf = (id: string) => deps.useModStore.getState().getCompatibleModsForPreset(id, form.version);
  const incompatibleOf = (id: string) => deps.useModStore.getState().getIncompatibleModsForPreset(id, form.version);

  // A preset with nothing for the chosen version falls back to no mods.
  useEffect(() => {
    if (form.modPreset === 'none' || Object.keys(compatibility).length === 0) return;
    if (presets.some((p) => p.id === form.modPreset) && compatibleOf(form.modPreset).length === 0) {
      onChange({ ...form, modPreset: 'none', modLoader: 'vanilla' });
    }
  }, [form.version, form.modPreset, compatibility, presets]);

  const shownError = error ?? storeError;
  const nameMarked = shownError !== null && /name/i.test(shownError);
  const detected = installations.find((entry) => entry.path === form.javaPath) ?? null;
  const custom = form.javaPath !== 'auto' && !detected;

  const submitLabel = busy ? (
    <>
      <Loader2 className="animate-spin" />
      {props.status ?? (isInstalling ? t('profiles.installingMods') : t('profiles.saving'))}
    </>
  ) : props.java8Download.running ? (
    'Waiting for Java 8...'
  ) : props.jdkDownload.running ? (
    'Downloading JDK for NeoForge...'
  ) : java8Missing ? (
    'Java 8 Required'
  ) : jdkMissing ? (
    'JDK Required'
  ) : editing ? (
    t('profiles.saveChanges')
  ) : (
    t('profiles.createProfile')
  );

  const autoLabel = forge
    ? bundledJava8Info?.installed
      ? `Bundled Java 8 JRE (Temurin) (${t('settings.recommended')})`
      : t('settings.systemJavaAuto')
    : bundledJavaPath && bundledJavaInfo?.installed
      ? `Bundled Java ${bundledJavaInfo.majorVersion || 25} JRE (Temurin) (${t('settings.recommended')})`
      : t('settings.systemJavaAuto');

  // The picked file's check runs it, which may take up to the launch test's
  // 30 s: the button says it is checking until the answer comes.
  const [checkingPickedJava, setCheckingPickedJava] = useState(false);
  async function browseJava() {
    try {
      const path = await browseForJava(deps.invoke, t('settings.selectJavaExecutable'));
      if (!path) return;
      setCheckingPickedJava(true);
      const problem = await pickedJavaProblem(deps.invoke, path).finally(() => setCheckingPickedJava(false));
      if (problem) showToast(problem, 'error');
      else onChange({ ...form, javaPath: path });
    } catch (failure) {
      deps.log.error('Failed to open file dialog:', failure);
    }
  }

  const shownPresets = presets.filter((preset) => preset.id.startsWith('neo-') === (form.modLoader === 'neoforge'));
  const chosenCompatible = form.modPreset !== 'none' ? compatibleOf(form.modPreset) : [];
  const chosenMissing = form.modPreset !== 'none' ? incompatibleOf(form.modPreset) : [];
  const hudChip = hud && form.modLoader !== 'neoforge';
  const modName = (slug: string) => compatibility[slug]?.name ?? slug;

  // No mods stays a choice even while the mod data cannot be had.
  const vanillaCard = (
    <button
      type="button"
      data-testid="preset-card-none"
      onClick={() => onChange({ ...form, modPreset: 'none' })}
      className={cn('rounded-xl border p-3 text-left', form.modPreset === 'none' ? 'border-ov-orange/70 bg-ov-orange/10' : 'border-border/40 bg-black/30')}
    >
      <p className="font-semibold">🎮 {t('profiles.vanilla')}</p>
      <p className="text-xs text-muted-foreground">{t('profiles.vanillaDescription')}</p>
    </button>
  );

  return (
    <Modal
      open={props.open}
      // Closing leaves a running save alone: it goes on and reports its
      // outcome as a toast.
      onClose={props.onClose}
      title={editing ? t('profiles.editProfile') : t('profiles.createNewProfile')}
      testId="profile-editor"
      // The name is what a player opening the editor types first; without
      // this the dialog's first button, Close, would take the focus.
      onOpenAutoFocus={(event) => {
        if (!nameField.current) return;
        event.preventDefault();
        nameField.current.focus();
      }}
      className="w-[40rem] max-w-[95vw]"
    >
      <form
        className="flex flex-col gap-4"
        onSubmit={(event) => {
          event.preventDefault();
          if (!busy) props.onSubmit();
        }}
      >
        <div className="flex gap-1 rounded-lg bg-black/30 p-1" role="tablist">
          {(
            [
              ['basic', 'profiles.basicInfo'],
              ['performance', 'profiles.performance'],
              ['mods', 'profiles.modPresets'],
            ] as const
          ).map(([name, key]) => (
            <button
              key={name}
              type="button"
              role="tab"
              aria-selected={tab === name}
              data-testid={`editor-tab-${name}`}
              onClick={() => props.onTab(name)}
              className={cn('flex-1 rounded-md px-3 py-1.5 text-sm font-medium', tab === name ? 'bg-ov-orange text-black' : 'text-muted-foreground hover:bg-white/5')}
            >
              {t(key)}
            </button>
          ))}
        </div>

        <div className="flex max-h-[60vh] flex-col gap-5 overflow-y-auto pr-1">
          {tab === 'basic' && (
            <>
              <label className="flex flex-col gap-1.5 text-sm font-medium">
                {t('profiles.profileName')}
                <input
                  ref={nameField}
                  data-testid="profile-name"
                  value={form.name}
                  maxLength={MAX_PROFILE_NAME_LENGTH}
                  title={NAME_RULE}
                  placeholder={t('profiles.profileNamePlaceholder')}
                  onChange={(event) => onChange({ ...form, name: sanitizeProfileName(event.target.value) })}
                  className={cn(FIELD, nameMarked ? 'border-destructive' : 'border-border')}
                />
                <span className="text-xs font-normal text-muted-foreground">{t('profiles.profileNameHint')}</span>
              </label>

              <AccountSelect value={form.accountId} accounts={props.accounts} marked={shownError !== null && shownError.includes('account')} />

              <label className="flex flex-col gap-1.5 text-sm font-medium">
                {t('profiles.minecraftVersion')}
                <select
                  data-testid="profile-version"
                  value={versionEntryValue(form)}
                  onChange={(event) => props.onPickVersion(event.target.value)}
                  className={cn(FIELD, 'border-border')}
                >
                  {!versionGroups(listed, props.showUnsupported).some((g) => g.entries.some((e) => e.value === versionEntryValue(form))) && (
                    <option value={versionEntryValue(form)}>{form.version}</option>
                  )}
                  {versionGroups(listed, props.showUnsupported).map((group) => (
                    <optgroup key={group.title} label={group.title}>
                      {group.entries.map((entry) => (
                        <option key={entry.value} value={entry.value}>
                          {entry.label}
                          {entry.badges.length > 0 ? ` — ${entry.badges.join(' · ')}` : ''}
                        </option>
                      ))}
                    </optgroup>
                  ))}
                </select>
                <span className="flex items-center gap-2 text-xs font-normal text-muted-foreground">
                  <input
                    type="checkbox"
                    data-testid="show-unsupported"
                    checked={props.showUnsupported}
                    onChange={(event) => props.onShowUnsupported(event.target.checked)}
                  />
                  Show unsupported versions
                </span>
                <span className="text-xs font-normal text-muted-foreground" data-testid="version-note">
                  {hud
                    ? `Orvalis optimized — ${
                        form.modLoader === 'neoforge'
                          ? 'NeoForge mod loader — partial support (no HUD)'
                          : form.modLoader === 'forge'
                            ? 'Forge mod loader for legacy Minecraft 1.8.9'
                            : 'Fabric mod loader with performance mods pre-configured'
                      }`
                    : 'Limited support — Orvalis mods are not available for this version'}
                </span>
              </label>

              {!editing && (
                <label className="flex items-start gap-2 text-sm">
                  <input
                    type="checkbox"
                    data-testid="import-settings"
                    checked={form.importMinecraftSettings}
                    onChange={(event) => onChange({ ...form, importMinecraftSettings: event.target.checked })}
                  />
                  <span>
                    {t('profiles.importMinecraftSettings')}
                    <span className="block text-xs text-muted-foreground">{t('profiles.importMinecraftSettingsDescription')}</span>
                  </span>
                </label>
              )}
            </>
          )}

          {tab === 'performance' && (
            <>
              <label className="flex flex-col gap-1.5 text-sm font-medium">
                {t('profiles.javaVersion')}
                <span className="flex gap-2">
                  <select
                    data-testid="profile-java"
                    value={form.javaPath}
                    onChange={(event) => onChange({ ...form, javaPath: event.target.value })}
                    className={cn(FIELD, 'min-w-0 flex-1 border-border')}
                  >
                    <option value="auto">{autoLabel}</option>
                    {installations
                      .filter((entry) => entry.path !== bundledJavaPath)
                      .map((entry) => {
                        const launcherManaged = [managed.java8, managed.jdk25, managed.jdk21].includes(entry.path);
                        const mark = launcherManaged
                          ? ` (${t('settings.recommended')})`
                          : isJavaCompatible(entry, form.version)
                            ? ' ✓'
                            : ' ✗';
                        return (
                          <option key={entry.path} value={entry.path}>
                            {entry.displayName}
                            {mark}
                          </option>
                        );
                      })}
                    {custom && (
                      <option value={form.javaPath}>
                        {t('settings.customPath')}: {fileName(form.javaPath)}
                      </option>
                    )}
                  </select>
                  <Button
                    type="button"
                    variant="secondary"
                    data-testid="profile-java-browse"
                    disabled={checkingPickedJava}
                    aria-busy={checkingPickedJava}
                    onClick={() => void browseJava()}
                  >
                    {checkingPickedJava && <Loader2 className="animate-spin" aria-hidden />}
                    {checkingPickedJava ? t('java.checking') : t('settings.browse')}
                  </Button>
                </span>
              </label>
              {forge && <RuntimeStatus download={props.java8Download} label="Downloading bundled Java 8 for Forge 1.8.9..." withStatus onRetry={props.onRetryRuntime} />}
              {neo && <RuntimeStatus download={props.jdkDownload} label="Downloading JDK for NeoForge..." withStatus onRetry={props.onRetryRuntime} />}
              <p className="text-xs text-muted-foreground" data-testid="java-status">
                {java8Missing
                  ? props.java8Download.error
                    ? t('profiles.java8DownloadFailed')
                    : 'Bundled Java 8 will be automatically downloaded and selected when you create this profile. Forge 1.8.9 requires Java 8 to run properly.'
                  : custom
                    ? (
                        <>
                          <span className="block">{`${t('settings.customPath')}: ${fileName(form.javaPath)}`}</span>
                          <span className="block break-all" data-testid="java-status-path">
                            {form.javaPath}
                          </span>
                        </>
                      )
                    : detected
                      ? `${t('profiles.javaSelected', { version: detected.majorVersion })} — ${
                          isJavaCompatible(detected, form.version)
                            ? t('profiles.compatibleWith', { version: form.version })
                            : `${t('profiles.incompatible')} ${t('profiles.requiresJava', { mcVersion: form.version, javaVersion: getRequiredJavaMajor(form.version) })}`
                        }`
                      : ''}
              </p>
              <MemorySlider scale={props.scale} value={form.memory} onChange={(memory) => onChange({ ...form, memory })} />
              <div className="rounded-lg border border-border/40 bg-black/30 p-3 text-xs">
                <p className="font-semibold">{t('profiles.performanceTip')}</p>
                <p className="text-muted-foreground">{t('profiles.performanceTipText')}</p>
              </div>
            </>
          )}

          {tab === 'mods' && (
            <div className="flex flex-col gap-3" data-testid="editor-presets">
              {loadingCompatibility ? (
                <p className="flex items-center gap-2 text-sm text-muted-foreground">
                  <Loader2 className="size-4 animate-spin" />
                  {t('profiles.fetchingMods')}
                </p>
              ) : compatibilityError ? (
                <div className="flex flex-col items-start gap-2 text-sm">
                  <p className="font-semibold">{t('profiles.failedToLoadMods')}</p>
                  <p className="text-muted-foreground">{compatibilityError}</p>
                  <Button type="button" size="sm" onClick={props.onReloadPresets}>
                    {t('profiles.tryAgain')}
                  </Button>
                  {vanillaCard}
                </div>
              ) : Object.keys(compatibility).length === 0 ? (
                <div className="flex flex-col items-start gap-2 text-sm">
                  <p className="font-semibold">{t('profiles.noModDataAvailable')}</p>
                  <p className="text-muted-foreground">{t('profiles.noModDataDescription')}</p>
                  <Button type="button" size="sm" data-testid="load-mod-data" onClick={props.onReloadPresets}>
                    {t('profiles.loadModData')}
                  </Button>
                  {vanillaCard}
                </div>
              ) : (
                <>
                  <p className="flex items-center gap-2 text-sm">
                    {form.modLoader === 'neoforge'
                      ? isNeoForgeSupported(form.version)
                        ? `Minecraft ${form.version} supports NeoForge mods`
                        : `Minecraft ${form.version} does not support NeoForge mods`
                      : supportsFabric(form.version)
                        ? `Minecraft ${form.version} supports Fabric mods`
                        : `Minecraft ${form.version} ${t('profiles.noFabricSupport')}`}
                    <Button type="button" size="icon-sm" variant="ghost" title={t('profiles.refreshCompatibility')} onClick={props.onReloadPresets}>
                      <RefreshCw />
                    </Button>
                  </p>
                  <p className="text-xs text-muted-foreground">{t('profiles.modCompatibilityInfo')}</p>
                  <div className="grid grid-cols-2 gap-2">
                    {vanillaCard}
                    {shownPresets.map((preset) => {
                      const compatible = compatibleOf(preset.id);
                      const standing = presetStanding(compatible.length, incompatibleOf(preset.id).length);
                      const loaderFits = preset.id.startsWith('neo-') ? isNeoForgeSupported(form.version) : supportsFabric(form.version);
                      const enabled = standing !== 'none' && loaderFits;
                      const chips = [
                        ...(hudChip ? ['Orvalis HUD'] : []),
                        ...(form.modLoader === 'forge' ? ['Orvalis HUD'] : []),
                        ...compatible.slice(0, hud ? 3 : 4).map(modName),
                      ];
                      const rest = compatible.length - (hud ? 3 : 4);
                      return (
                        <button
                          key={preset.id}
                          type="button"
                          disabled={!enabled}
                          data-testid={`preset-card-${preset.id}`}
                          onClick={() => onChange({ ...form, modPreset: preset.id, modLoader: preset.id.startsWith('neo-') ? 'neoforge' : 'fabric' })}
                          className={cn(
                            'flex flex-col gap-1 rounded-xl border p-3 text-left disabled:opacity-50',
                            form.modPreset === preset.id ? 'border-ov-orange/70 bg-ov-orange/10' : 'border-border/40 bg-black/30',
                          )}
                        >
                          <span className="flex items-center gap-2 font-semibold">
                            {preset.icon} {t(`presets.${preset.id}.name`)}
                            {preset.recommended && enabled && <Badge>{t('profiles.recommended')}</Badge>}
                          </span>
                          <span className="text-xs text-muted-foreground">{t(`presets.${preset.id}.description`)}</span>
                          <span className="text-xs">
                            {standing === 'none'
                              ? t('profiles.noModsAvailable')
                              : standing === 'partial'
                                ? `${compatible.length}/${preset.mod_slugs.length} ${t('profiles.mods')}`
                                : t('profiles.allMods', { count: compatible.length })}
                          </span>
                          {enabled && compatible.length > 0 && (
                            <span className="flex flex-wrap gap-1">
                              {chips.map((chip, index) => (
                                <Badge key={`${chip}-${index}`} variant="secondary">
                                  {chip}
                                </Badge>
                              ))}
                              {rest > 0 && (
                                <Badge variant="outline">
                                  +{rest} {t('profiles.more')}
                                </Badge>
                              )}
                            </span>
                          )}
                        </button>
                      );
                    })}
                  </div>
                  {chosenCompatible.length > 0 && (
                    <div className="rounded-lg border border-border/40 bg-black/30 p-3 text-xs" data-testid="mods-to-install">
                      <p className="font-semibold">{t('profiles.modsToInstall', { count: chosenCompatible.length + (hudChip ? 1 : 0) })}</p>
                      <ul className="mt-1 flex flex-col gap-0.5">
                        {hudChip && (
                          <li>
                            Orvalis HUD <Badge variant="outline">{t('profiles.autoUpdated')}</Badge>
                          </li>
                        )}
                        {chosenCompatible.map((slug) => (
                          <li key={slug}>{modName(slug)}</li>
                        ))}
                      </ul>
                      {chosenMissing.length > 0 && (
                        <p className="mt-1 text-muted-foreground">
                          {t('profiles.notAvailableFor', { version: form.version })}:{' '}
                          {chosenMissing.map((slug) => (
                            <s key={slug} className="mr-1">
                              {modName(slug)}
                            </s>
                          ))}
                        </p>
                      )}
                    </div>
                  )}
                </>
              )}
            </div>
          )}
          {/* The Performance tab has download boxes of its own. */}
          {tab !== 'performance' && forge && <RuntimeStatus download={props.java8Download} label="Downloading bundled Java 8..." onRetry={props.onRetryRuntime} />}
          {tab !== 'performance' && neo && <RuntimeStatus download={props.jdkDownload} label="Downloading JDK for NeoForge..." onRetry={props.onRetryRuntime} />}
        </div>

        {isInstalling && (
          <ProgressBox
            testId="install-progress"
            label={installProgress?.status ?? t('profiles.preparingInstall')}
            percent={installProgress?.current ?? 0}
            detail={installProgress?.item}
          />
        )}

        {shownError && (
          <div className="flex flex-col gap-1">
            <InlineError error={shownError} onRetry={props.onRetry} />
            {/* A failure the panel only names by its kind still tells the user what went wrong. */}
            {!describeError(shownError).isDirectMessage && (
              <p className="break-words px-1 text-xs text-muted-foreground" data-testid="editor-error-reason">
                {shownError}
              </p>
            )}
          </div>
        )}

        <div className="flex gap-3">
          <Button type="button" variant="secondary" className="flex-1" disabled={busy} onClick={props.onClose}>
            {t('common.cancel')}
          </Button>
          <Button
            type="submit"
            data-testid="profile-save"
            className="btn-primary-action flex-1 text-black"
            disabled={busy || profilesLoading || props.java8Download.running || props.jdkDownload.running || java8Missing || jdkMissing}
          >
            {submitLabel}
          </Button>
        </div>
      </form>
    </Modal>
  );
}
