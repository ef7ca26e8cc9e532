// The launcher-wide settings: Java, memory, downloads, launcher look,
// Discord presence, a diagnostic report and a Java launch test, the
// launcher's folders and the wipe of all its data. Every change is saved at
// once; the two sliders save 600 ms after their last movement.

import {
  AlertTriangle,
  Check,
  ChevronDown,
  Copy,
  Cpu,
  Download,
  Eraser,
  FolderOpen,
  Gauge,
  HardDrive,
  Loader2,
  Monitor,
  RefreshCw,
  Settings as SettingsIcon,
  Stethoscope,
  Trash2,
  Coffee,
  Package,
} from 'lucide-react';
import { AnimatePresence, motion } from 'motion/react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useLocation } from 'react-router';
import { Button } from '../../components/Button';
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '../../components/ui/alert-dialog';
import { Card } from '../../components/ui/card';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../../components/ui/select';
import { useTranslation } from '../../i18n';
import { CLEARED_LOCAL_KEYS } from '../../lib/storageKeys';
import type { ClearPartialDownloadsResult, JavaInstallation, JavaSetupProgress, Settings as SettingsRecord } from '../../lib/types';
import { browseForJava, pickedJavaProblem } from '../../lib/pickedJava';
import { cn } from '../../lib/utils';
import { useSettingsDeps } from './settingsDeps';
import {
  CONCURRENCY_MAX,
  CONCURRENCY_MIN,
  DEFAULT_CONCURRENCY,
  DEFAULT_TOTAL_MEMORY_MB,
  MEMORY_MIN_MB,
  MEMORY_STEP_MB,
  SLIDER_SAVE_DELAY_MS,
  checkJvmArgs,
  effectiveSettings,
  gigabytesText,
  javaOptions,
  javaSummary,
  mainRuntimePresent,
  memoryLabelPosition,
  memoryScaleLabels,
  memorySliderMax,
  type JavaRuntimes,
} from './settingsRules';

const SAVED_BADGE_MS = 1500;
const JAVA_SAVED_BADGE_MS = 2000;
const CONFIRMATION_MS = 2000;
const RELOAD_AFTER_WIPE_MS = 1500;

interface Directories {
  install: string;
  config: string;
  game: string;
  java: string;
  logs: string;
}

const NO_DIRECTORIES: Directories = { install: '', config: '', game: '', java: '', logs: '' };

interface JavaTestResult {
  javaPath: string;
  success: boolean;
  exitCode: number | null;
  stderr: string;
  spawnError?: string | null;
  usedCreateNoWindow: boolean;
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

function SectionCard({
  icon,
  title,
  tone,
  children,
  testId,
}: {
  icon: ReactNode;
  title: ReactNode;
  tone?: 'orange' | 'orange-500';
  children: ReactNode;
  testId: string;
}) {
  return (
    <Card
      data-testid={testId}
      className={cn(
        'gap-0 overflow-hidden border-border/50 bg-ov-dark-800/60 py-0',
        tone === 'orange' && 'border-ov-orange/30',
        tone === 'orange-500' && 'border-orange-500/30',
      )}
    >
      <div
        className={cn(
          'flex items-center gap-3 border-b border-border/50 bg-ov-dark-900/50 px-6 py-4',
          tone === 'orange' && 'bg-ov-orange/10',
          tone === 'orange-500' && 'bg-orange-500/10',
        )}
      >
        <span className="text-ov-orange [&_svg]:size-5">{icon}</span>
        <h2
          className={cn(
            'text-lg font-semibold',
            tone === 'orange' && 'text-ov-orange',
            tone === 'orange-500' && 'text-orange-500',
          )}
        >
          {title}
        </h2>
      </div>
      <div className="flex flex-col gap-4 p-6">{children}</div>
    </Card>
  );
}

function Switch({
  checked,
  onToggle,
  label,
  color,
  testId,
}: {
  checked: boolean;
  onToggle: () => void;
  label: string;
  color?: string;
  testId: string;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      data-testid={testId}
      onClick={onToggle}
      className={cn(
        'relative inline-flex h-6 w-11 shrink-0 items-center rounded-full border border-border transition-colors',
        checked && !color && 'border-transparent bg-ov-orange',
      )}
      style={checked && color ? { backgroundColor: color, borderColor: 'transparent' } : undefined}
    >
      <span
        className={cn(
          'inline-block size-4 rounded-full bg-white shadow transition-transform',
          checked ? 'translate-x-6' : 'translate-x-1',
        )}
      />
    </button>
  );
}

function RedBox({ children, testId }: { children: ReactNode; testId: string }) {
  return (
    <div data-testid={testId} className="rounded-lg border border-red-500/40 bg-red-500/10 px-4 py-3 text-sm text-red-400">
      {children}
    </div>
  );
}

// A part of the screen another screen's advice leads to: the screen opens
// with it unfolded and in view.
export type SettingsFocus = 'javaDownload';

// What clearing the partial downloads answered: megabytes with one decimal.
function partialCleanupText(result: ClearPartialDownloadsResult, t: ReturnType<typeof useTranslation>['t']): string {
  if (result.files_removed === 0) return t('settings.noPartialFiles');
  const size = (result.bytes_freed / (1024 * 1024)).toFixed(1);
  return t('settings.clearedPartialFiles', { count: String(result.files_removed), size });
}

export function Settings({ focus }: { focus?: SettingsFocus } = {}) {
  const deps = useSettingsDeps();
  const { t } = useTranslation();
  const store = deps.useSettingsStore();
  const runtimes: JavaRuntimes = {
    installations: store.javaInstallations,
    bundledJavaPath: store.bundledJavaPath,
    bundledJavaInfo: store.bundledJavaInfo,
    bundledJava8Path: store.bundledJava8Path,
    bundledNeoForgeJdkPath: store.bundledNeoForgeJdkPath,
    bundledNeoForgeJdk21Path: store.bundledNeoForgeJdk21Path,
  };

  const [edited, setEditedState] = useState<SettingsRecord | null>(null);
  // The edited copy as it stands now, for work that ends long after the
  // render that started it (the runtime download saves when it finishes).
  const latestEdited = useRef<SettingsRecord | null>(null);
  function setEdited(record: SettingsRecord | null) {
    latestEdited.current = record;
    setEditedState(record);
  }
  const [totalMemory, setTotalMemory] = useState(DEFAULT_TOTAL_MEMORY_MB);
  const [directories, setDirectories] = useState<Directories>(NO_DIRECTORIES);
  const [savedBadge, setSavedBadge] = useState(false);
  // Why the last change could not be saved; cleared by the next save that works.
  const [saveError, setSaveError] = useState<string | null>(null);
  const [detecting, setDetecting] = useState(false);
  const [advancedOpen, setAdvancedOpen] = useState(focus === 'javaDownload');
  const javaRuntimeCards = useRef<HTMLDivElement | null>(null);
  const [javaDownload, setJavaDownload] = useState<{ running: boolean; progress: JavaSetupProgress | null; error: string | null }>({
    running: false,
    progress: null,
    error: null,
  });
  const [argsText, setArgsText] = useState<string | null>(null);
  const [argsError, setArgsError] = useState<string | null>(null);
  const [argsSaved, setArgsSaved] = useState(false);
  const [report, setReport] = useState<{ id: string | null; sending: boolean; error: string | null }>({
    id: null,
    sending: false,
    error: null,
  });
  const [copied, setCopied] = useState(false);
  const [javaTest, setJavaTest] = useState<{ result: JavaTestResult | null; running: boolean; error: string | null }>({
    result: null,
    running: false,
    error: null,
  });
  const [clearing, setClearing] = useState(false);
  const [clearError, setClearError] = useState<string | null>(null);
  const [cleared, setCleared] = useState(false);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [partialCleanup, setPartialCleanup] = useState<{ running: boolean; result: string | null; error: string | null }>({
    running: false,
    result: null,
    error: null,
  });

  // The Java "auto" stands for in a launch, as the launcher decides it.
  const [autoJava, setAutoJava] = useState<JavaInstallation | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  // Only the latest question's answer is shown: the visit's first question
  // probes the Java on the search path and, on a busy machine, may answer
  // after the one asked when the launcher's own Java was installed.
  const autoJavaAsked = useRef(0);
  async function loadAutoJava() {
    const asked = ++autoJavaAsked.current;
    let found: JavaInstallation | null;
    try {
      found = (await deps.invoke<JavaInstallation>('get_auto_java')) ?? null;
    } catch {
      // No Java found: the box counts the detected installations instead.
      found = null;
    }
    if (mounted.current && asked === autoJavaAsked.current) setAutoJava(found);
  }
  useEffect(() => {
    void loadAutoJava();
    // Asked once per visit, and again after a refresh or a runtime install.
  }, [deps]);

  // Arrived from advice that leads to the launcher's Java: bring its card into view.
  useEffect(() => {
    if (focus === 'javaDownload') javaRuntimeCards.current?.scrollIntoView?.({ block: 'center' });
  }, [focus]);

  const saveTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const badgeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  // The working copy is taken from the store once, when its settings first arrive.
  useEffect(() => {
    if (edited === null && store.settings) setEdited(store.settings);
  }, [edited, store.settings]);

  useEffect(() => {
    let alive = true;
    deps
      .invoke<number>('get_total_memory_mb')
      .then((memory) => {
        if (alive && typeof memory === 'number') setTotalMemory(memory);
      })
      .catch(() => undefined);
    Promise.all([
      deps.invoke<string>('get_install_directory'),
      deps.invoke<string>('get_config_directory'),
      deps.invoke<string>('get_game_directory'),
      deps.invoke<string>('get_java_directory'),
      deps.invoke<string>('get_logs_directory'),
    ])
      .then(([install, config, game, java, logs]) => {
        if (alive) setDirectories({ install, config, game, java, logs });
      })
      .catch((error) => deps.log.error('Failed to load directories:', error));
    return () => {
      alive = false;
    };
  }, [deps]);

  const current = effectiveSettings(edited, store.settings);

  function showSavedBadge(ms: number) {
    if (badgeTimer.current) clearTimeout(badgeTimer.current);
    setSavedBadge(true);
    badgeTimer.current = setTimeout(() => setSavedBadge(false), ms);
  }

  // Each save's number: only the newest one's outcome decides what the
  // controls show, so an older failure does not undo a later change.
  const saveCount = useRef(0);

  // Saves the whole record; true when the store kept no failure. A record
  // that could not be saved is not left on screen as if it were: the
  // controls go back to the stored settings and the screen says why.
  async function save(record: SettingsRecord, badgeMs = SAVED_BADGE_MS): Promise<boolean> {
    const number = ++saveCount.current;
    await deps.useSettingsStore.getState().saveSettings(record);
    const failure = deps.useSettingsStore.getState().error;
    if (!failure) {
      setSaveError(null);
      showSavedBadge(badgeMs);
      return true;
    }
    deps.log.error('Failed to save settings:', failure);
    if (number === saveCount.current && mounted.current) {
      setSaveError(failure);
      setEdited(deps.useSettingsStore.getState().settings);
    }
    return false;
  }

  function change(patch: Partial<SettingsRecord>, delayed = false) {
    const record = { ...current, ...patch };
    setEdited(record);
    if (saveTimer.current) {
      clearTimeout(saveTimer.current);
      saveTimer.current = null;
    }
    if (delayed) {
      saveTimer.current = setTimeout(() => {
        saveTimer.current = null;
        void save(record);
      }, SLIDER_SAVE_DELAY_MS);
    } else {
      void save(record);
    }
  }

  async function refreshJava() {
    setDetecting(true);
    try {
      await Promise.all([deps.useSettingsStore.getState().detectJava(), loadAutoJava()]);
    } finally {
      setDetecting(false);
    }
  }

  // Download Now goes with the card that held it once the runtime is in:
  // the keyboard moves to the card that says it is installed, where the
  // player was, instead of falling to the page body.
  const installedCard = useRef<HTMLDivElement>(null);
  const focusInstalledCard = useRef(false);
  useEffect(() => {
    if (!focusInstalledCard.current || !installedCard.current) return;
    focusInstalledCard.current = false;
    // Only when the focus went with the button, never away from where the
    // player has moved it meanwhile.
    const focused = document.activeElement;
    if (!focused || focused === document.body) installedCard.current.focus();
  });

  async function downloadMainRuntime() {
    setJavaDownload({ running: true, progress: null, error: null });
    let unlisten: (() => void) | null = null;
    try {
      unlisten = await deps.listen<JavaSetupProgress>('java-setup-progress', (progress) =>
        setJavaDownload((state) => ({ ...state, progress })),
      );
      const path = await deps.invoke<string>('setup_bundled_java');
      focusInstalledCard.current = true;
      const settingsStore = deps.useSettingsStore.getState();
      settingsStore.setBundledJavaPath(path);
      await settingsStore.checkBundledJava();
      // Start from the settings as they stand now: the user may have changed
      // some while the runtime downloaded. A slider save still waiting is
      // carried by this record, so its timer goes.
      const now = effectiveSettings(latestEdited.current, deps.useSettingsStore.getState().settings);
      const record: SettingsRecord = { ...now, javaPath: 'auto', javaSetupComplete: true, useSystemJava: false };
      if (saveTimer.current) {
        clearTimeout(saveTimer.current);
        saveTimer.current = null;
      }
      setEdited(record);
      await save(record, JAVA_SAVED_BADGE_MS);
      await Promise.all([deps.useSettingsStore.getState().detectJava(), loadAutoJava()]);
    } catch (error) {
      deps.log.error('Failed to download bundled Java:', error);
      setJavaDownload((state) => ({ ...state, error: messageOf(error) }));
    } finally {
      unlisten?.();
      setJavaDownload((state) => ({ ...state, running: false, progress: null }));
    }
  }

  const [pickedJavaError, setPickedJavaError] = useState<string | null>(null);
  // Browse sits low in a long card: at a small window the refusal would
  // appear below the visible part of the screen, under the footer. It is
  // brought into view where the player pressed Browse.
  const pickedJavaErrorBox = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (pickedJavaError) pickedJavaErrorBox.current?.scrollIntoView?.({ block: 'nearest' });
  }, [pickedJavaError]);
  // The picked file's check runs it, which may take up to the launch
  // test's 30 s: the card says it is checking until the answer comes.
  const [checkingPickedJava, setCheckingPickedJava] = useState(false);
  async function browseJava() {
    // Busy, not disabled, while checking: a disabled button would drop the
    // keyboard focus to the page body.
    if (checkingPickedJava) return;
    try {
      const path = await browseForJava(deps.invoke, t('settings.selectJavaExecutable'));
      if (!path) return;
      setPickedJavaError(null);
      setCheckingPickedJava(true);
      const problem = await pickedJavaProblem(deps.invoke, path);
      setCheckingPickedJava(false);
      setPickedJavaError(problem);
      if (!problem) change({ javaPath: path });
    } catch (error) {
      deps.log.error('Failed to open file dialog:', error);
    }
  }

  async function saveArgs() {
    const checked = checkJvmArgs(argsText ?? current.extraJavaArgs ?? '');
    if (!checked.ok) {
      setArgsError(t(checked.key, { arg: checked.arg }));
      return;
    }
    setArgsError(null);
    const record = { ...current, extraJavaArgs: checked.text };
    setEdited(record);
    if (saveTimer.current) {
      clearTimeout(saveTimer.current);
      saveTimer.current = null;
    }
    setArgsText(checked.text);
    if (await save(record)) {
      setArgsSaved(true);
      setTimeout(() => setArgsSaved(false), CONFIRMATION_MS);
    }
  }

  async function sendReport() {
    setReport({ id: null, sending: true, error: null });
    try {
      const id = await deps.invoke<string>('send_test_exception');
      setReport({ id, sending: false, error: null });
    } catch (error) {
      setReport({ id: null, sending: false, error: messageOf(error) });
    }
  }

  async function copyReportId() {
    if (!report.id) return;
    try {
      await deps.writeClipboard(report.id);
      setCopied(true);
      setTimeout(() => setCopied(false), CONFIRMATION_MS);
    } catch {
      // Copying is a convenience; the id stays selectable.
    }
  }

  async function runJavaTest() {
    setJavaTest({ result: null, running: true, error: null });
    try {
      const result = await deps.invoke<JavaTestResult>('test_java_launch');
      setJavaTest({ result, running: false, error: null });
    } catch (error) {
      setJavaTest({ result: null, running: false, error: messageOf(error) });
    }
  }

  async function openFolder(path: string) {
    try {
      await deps.invoke('open_folder', { path });
    } catch (error) {
      deps.log.error('Failed to open folder:', error);
    }
  }

  // Only the downloaders' unfinished files go; profiles, worlds and
  // settings stay. The caption waits for the launcher's answer.
  async function clearPartialDownloads() {
    setPartialCleanup({ running: true, result: null, error: null });
    try {
      const result = await deps.invoke<ClearPartialDownloadsResult>('clear_partial_downloads');
      if (mounted.current) setPartialCleanup({ running: false, result: partialCleanupText(result, t), error: null });
    } catch (error) {
      deps.log.error('Failed to clear partial downloads:', error);
      if (mounted.current) setPartialCleanup({ running: false, result: null, error: messageOf(error) });
    }
  }

  async function clearAllData() {
    setConfirmOpen(false);
    setClearing(true);
    setClearError(null);
    try {
      await deps.invoke('clear_data_directory');
      const storage = deps.storage();
      for (const key of CLEARED_LOCAL_KEYS) storage?.removeItem(key);
      setCleared(true);
      setTimeout(() => deps.reloadPage(), RELOAD_AFTER_WIPE_MS);
    } catch (error) {
      deps.log.error('Failed to clear cache:', error);
      setClearError(messageOf(error));
    } finally {
      setClearing(false);
    }
  }

  const present = mainRuntimePresent(runtimes);
  const options = javaOptions(current.javaPath, runtimes, t('settings.systemJavaAuto'));
  const summary = javaSummary(current.javaPath, runtimes, autoJava);
  const memoryMax = memorySliderMax(totalMemory);
  const memoryLabels = memoryScaleLabels(memoryMax);
  const concurrency = current.downloadConcurrency ?? DEFAULT_CONCURRENCY;

  const directoryRows: Array<{ key: keyof Directories; label: string; highlighted?: boolean }> = [
    { key: 'install', label: 'settings.installDirectory' },
    { key: 'game', label: 'settings.gameDirectory', highlighted: true },
    { key: 'config', label: 'settings.configDirectory' },
    { key: 'java', label: 'settings.javaDirectory' },
    { key: 'logs', label: 'settings.logsDirectory' },
  ];

  return (
    <div className="scrollbar-hide h-full overflow-y-auto p-6" data-testid="settings-screen">
      <div className="mx-auto flex max-w-[80rem] flex-col gap-8">
        <header className="flex items-center gap-4">
          <div className="flex size-12 items-center justify-center rounded-xl bg-gradient-to-br from-ov-orange to-ov-yellow">
            <SettingsIcon className="size-6 text-black" aria-hidden />
          </div>
          <div className="flex-1">
            <h1 className="text-2xl font-bold">{t('settings.title')}</h1>
            <p className="text-white/60">{t('settings.subtitle')}</p>
          </div>
          <AnimatePresence>
            {savedBadge && (
              <motion.div
                data-testid="settings-saved"
                initial={{ opacity: 0, scale: 0.85 }}
                animate={{ opacity: 1, scale: 1 }}
                exit={{ opacity: 0, scale: 0.85 }}
                transition={{ duration: 0.15 }}
                className="flex items-center gap-2 rounded-lg bg-green-500/15 px-3 py-2 text-sm text-green-400"
              >
                <Check className="size-4" aria-hidden />
                {t('settings.settingsSaved')}
              </motion.div>
            )}
          </AnimatePresence>
        </header>
        {saveError && (
          <div role="alert" data-testid="settings-save-error" className="rounded-lg border border-red-500/40 bg-red-500/10 px-4 py-3 text-sm text-red-400">
            <p className="font-semibold">{t('settings.notSaved')}</p>
            <p className="break-words">{saveError}</p>
          </div>
        )}

        <SectionCard testId="settings-java" icon={<Coffee />} title={t('settings.javaSettings')}>
          <label className="text-sm font-medium text-white/80">{t('settings.defaultJavaPath')}</label>
          <div className="flex items-center gap-2">
            <Select value={current.javaPath} onValueChange={(value) => change({ javaPath: value })}>
              <SelectTrigger data-testid="java-select">
                <SelectValue placeholder="Select Java version..." />
              </SelectTrigger>
              <SelectContent>
                {options.map((option) => (
                  <SelectItem key={option.value} value={option.value} data-testid="java-option">
                    <span className="flex items-center gap-2">
                      {option.managed ? <Package className="size-4 text-ov-orange" /> : <Coffee className="size-4" />}
                      {option.label}
                      {option.recommended && <span className="text-xs text-ov-orange">({t('settings.recommended')})</span>}
                    </span>
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
            <Button
              variant="outline"
              size="icon-lg"
              title="Refresh Java installations"
              data-testid="java-refresh"
              disabled={detecting}
              onClick={() => void refreshJava()}
            >
              <RefreshCw className={cn(detecting && 'animate-spin')} />
            </Button>
          </div>

          {summary.kind === 'installation' && (
            <div
              data-testid="java-summary"
              className={cn(
                'rounded-lg border px-4 py-3 text-sm',
                summary.tone === 'green' ? 'border-green-500/30 bg-green-500/10 text-green-300' : 'border-yellow-500/30 bg-yellow-500/10 text-yellow-300',
              )}
            >
              <div className="font-medium">{summary.title}</div>
              <div className="break-all text-xs opacity-80">{'key' in summary.detail ? t(summary.detail.key) : summary.detail.text}</div>
            </div>
          )}
          {summary.kind === 'custom' && (
            <div data-testid="java-summary" className="rounded-lg border border-ov-orange/30 bg-ov-orange/10 px-4 py-3 text-sm text-ov-orange">
              <div className="font-medium">{summary.title}</div>
              <div className="break-all text-xs opacity-80">{summary.path}</div>
            </div>
          )}
          {summary.kind === 'count' && (
            <p data-testid="java-summary" className="text-sm text-white/60">
              {summary.text}
            </p>
          )}

          <button
            type="button"
            data-testid="java-advanced-toggle"
            aria-expanded={advancedOpen}
            onClick={() => setAdvancedOpen((open) => !open)}
            className="flex items-center gap-2 self-start text-sm text-white/70 hover:text-white"
          >
            <ChevronDown className={cn('size-4 transition-transform', advancedOpen && 'rotate-180')} aria-hidden />
            {t('settings.advancedJavaOptions')}
          </button>
          <AnimatePresence initial={false}>
            {advancedOpen && (
              <motion.div
                key="advanced"
                initial={{ height: 0, opacity: 0 }}
                animate={{ height: 'auto', opacity: 1 }}
                exit={{ height: 0, opacity: 0 }}
                transition={{ duration: 0.2 }}
                className="overflow-hidden"
              >
                <div ref={javaRuntimeCards} className="flex flex-col gap-4">
                  {!present && (
                    <div data-testid="java-download-card" className="rounded-lg border border-border/50 bg-ov-dark-700/50 p-4">
                      <h3 className="font-semibold">{t('settings.downloadBundledJava')}</h3>
                      <p className="mt-1 text-sm text-white/60">{t('settings.downloadBundledJavaDesc')}</p>
                      {javaDownload.error && (
                        <p data-testid="java-download-error" className="mt-2 text-sm text-red-400">
                          {javaDownload.error}
                        </p>
                      )}
                      {javaDownload.running && javaDownload.progress && (
                        <div data-testid="java-download-progress" className="mt-3">
                          <div className="flex justify-between text-xs text-white/70">
                            <span>{javaDownload.progress.stage}</span>
                            <span>{`${javaDownload.progress.percentage}%`}</span>
                          </div>
                          <div className="mt-1 h-2 overflow-hidden rounded-full bg-ov-dark-600">
                            <div
                              className="h-full bg-ov-orange transition-[width] duration-300"
                              style={{ width: `${javaDownload.progress.percentage}%` }}
                            />
                          </div>
                        </div>
                      )}
                      {/* Stays, busy, while the runtime downloads: the keyboard
                          focus stays on it instead of falling to the page body. */}
                      <Button
                        className="mt-3 aria-disabled:opacity-50"
                        data-testid="java-download-now"
                        aria-disabled={javaDownload.running}
                        aria-busy={javaDownload.running}
                        onClick={() => {
                          if (!javaDownload.running) void downloadMainRuntime();
                        }}
                      >
                        {javaDownload.running ? <Loader2 className="animate-spin" /> : <Download />}
                        {javaDownload.running ? t('settings.downloading') : t('settings.downloadNow')}
                      </Button>
                    </div>
                  )}
                  {present && store.bundledJavaInfo && (
                    <div
                      ref={installedCard}
                      tabIndex={-1}
                      data-testid="java-installed-card"
                      className="rounded-lg border border-green-500/30 bg-green-500/10 p-4 outline-none"
                    >
                      <h3 className="font-semibold text-green-300">{t('settings.bundledJavaInstalled')}</h3>
                      <p className="text-sm text-white/70">
                        {`Java ${store.bundledJavaInfo.version} • `}
                        {t('settings.bundledJavaReady')}
                      </p>
                      <p className="break-all text-xs text-white/50">{store.bundledJavaPath}</p>
                    </div>
                  )}
                  <div className="rounded-lg border border-border/50 bg-ov-dark-700/50 p-4">
                    <h3 className="font-semibold">{t('settings.customJavaPath')}</h3>
                    <p className="mt-1 text-sm text-white/60">{t('settings.customJavaPathDesc')}</p>
                    <p data-testid="java-custom-value" className="mt-2 break-all text-sm text-white/80">
                      {current.javaPath === 'auto' ? t('settings.noCustomJavaSelected') : current.javaPath}
                    </p>
                    <div className="mt-3 flex gap-2">
                      <Button
                        variant="outline"
                        className="aria-disabled:opacity-50"
                        data-testid="java-browse"
                        aria-disabled={checkingPickedJava}
                        aria-busy={checkingPickedJava}
                        onClick={() => void browseJava()}
                      >
                        {checkingPickedJava ? <Loader2 className="animate-spin" aria-hidden /> : <FolderOpen />}
                        {checkingPickedJava ? t('java.checking') : t('settings.browse')}
                      </Button>
                      {current.javaPath !== 'auto' && (
                        <Button variant="ghost" data-testid="java-reset" onClick={() => change({ javaPath: 'auto' })}>
                          {t('settings.resetToAuto')}
                        </Button>
                      )}
                    </div>
                    {pickedJavaError && (
                      <div ref={pickedJavaErrorBox} className="mt-3 scroll-mb-4">
                        <RedBox testId="java-browse-error">{pickedJavaError}</RedBox>
                      </div>
                    )}
                  </div>
                  <div className="rounded-lg border border-border/50 bg-ov-dark-700/50 p-4">
                    <h3 className="font-semibold">{t('settings.javaArgs')}</h3>
                    <p className="mt-1 text-sm text-white/60">{t('settings.javaArgsDesc')}</p>
                    <textarea
                      data-testid="java-args"
                      rows={3}
                      spellCheck={false}
                      placeholder="-XX:+UseG1GC -XX:MaxGCPauseMillis=50"
                      value={argsText ?? current.extraJavaArgs ?? ''}
                      onChange={(event) => {
                        setArgsText(event.target.value);
                        setArgsError(null);
                        setArgsSaved(false);
                      }}
                      className="mt-3 w-full rounded-lg border border-border bg-ov-dark-800 p-3 font-mono text-sm outline-none focus:ring-2 focus:ring-ov-orange/50"
                    />
                    {argsError && <RedBox testId="java-args-error">{argsError}</RedBox>}
                    <Button
                      className="mt-3"
                      data-testid="java-args-save"
                      disabled={store.isLoading}
                      onClick={() => void saveArgs()}
                    >
                      {argsSaved ? (
                        <span className="flex items-center gap-2 text-green-400">
                          <Check />
                          {t('settings.javaArgsSaved')}
                        </span>
                      ) : (
                        t('settings.javaArgsSave')
                      )}
                    </Button>
                  </div>
                </div>
              </motion.div>
            )}
          </AnimatePresence>

          <div className="mt-2 flex flex-col gap-3">
            <label className="flex items-center gap-2 text-sm font-medium text-white/80">
              <Cpu className="size-4 text-ov-orange" aria-hidden />
              {t('settings.defaultMemory')}
            </label>
            <div className="flex items-center justify-between rounded-lg bg-ov-dark-700/50 px-4 py-2">
              <span className="text-xs text-white/60">RAM</span>
              <span data-testid="memory-value" className="font-semibold text-ov-orange">{`${gigabytesText(current.defaultMemory)} GB`}</span>
            </div>
            <input
              type="range"
              data-testid="memory-slider"
              aria-label={t('settings.defaultMemory')}
              min={MEMORY_MIN_MB}
              max={memoryMax}
              step={MEMORY_STEP_MB}
              value={Math.min(current.defaultMemory, memoryMax)}
              onChange={(event) => change({ defaultMemory: Math.trunc(Number(event.target.value)) }, true)}
              className="w-full accent-[var(--color-ov-orange)]"
            />
            <div className="relative h-5 text-xs text-white/50" data-testid="memory-scale">
              {memoryLabels.map((value, index) => {
                const first = index === 0;
                const last = index === memoryLabels.length - 1;
                const style = first
                  ? { left: 0 }
                  : last
                    ? { right: 0 }
                    : { left: `${memoryLabelPosition(value, memoryMax) * 100}%`, transform: 'translateX(-50%)' };
                return (
                  <span key={value} className="absolute" style={style} data-testid="memory-label">
                    {`${value} GB`}
                  </span>
                );
              })}
            </div>
            <p className="text-xs text-white/50">{t('settings.memoryHint')}</p>
          </div>
        </SectionCard>

        <SectionCard testId="settings-downloads" icon={<Gauge />} title={t('settings.downloadSettings')}>
          <label className="text-sm font-medium text-white/80">{t('settings.downloadConcurrency')}</label>
          <div className="flex items-center justify-between rounded-lg bg-ov-dark-700/50 px-4 py-2">
            <span className="text-xs text-white/60">{t('settings.concurrentDownloads')}</span>
            <span data-testid="concurrency-value" className="font-semibold text-ov-orange">
              {concurrency}
            </span>
          </div>
          <input
            type="range"
            data-testid="concurrency-slider"
            aria-label={t('settings.downloadConcurrency')}
            min={CONCURRENCY_MIN}
            max={CONCURRENCY_MAX}
            step={1}
            value={concurrency}
            onChange={(event) => change({ downloadConcurrency: Math.trunc(Number(event.target.value)) }, true)}
            className="w-full accent-[var(--color-ov-orange)]"
          />
          <div className="relative h-5 text-xs text-white/50">
            <span className="absolute left-0">1</span>
            <span className="absolute" style={{ left: '15.1%', transform: 'translateX(-50%)' }}>
              10
            </span>
            <span className="absolute" style={{ left: '46%', transform: 'translateX(-50%)' }}>
              30
            </span>
            <span className="absolute right-0">64</span>
          </div>
          <p className="text-xs text-white/50">{t('settings.downloadConcurrencyHint')}</p>
        </SectionCard>

        <SectionCard testId="settings-launcher" icon={<Monitor />} title={t('settings.launcher')}>
          <div className="flex items-center justify-between gap-4">
            <div>
              <div className="font-medium">{t('settings.hide3dViewer')}</div>
              <div className="text-sm text-white/60">{t('settings.hide3dViewerDescription')}</div>
            </div>
            <Switch
              testId="switch-hide3d"
              label={t('settings.hide3dViewer')}
              checked={current.hide3dViewer}
              onToggle={() => change({ hide3dViewer: !current.hide3dViewer })}
            />
          </div>
        </SectionCard>

        <SectionCard
          testId="settings-integrations"
          icon={
            <svg viewBox="0 0 24 24" fill="#5865F2" aria-hidden>
              <path d="M20.3 4.4A19.8 19.8 0 0 0 15.4 3l-.6 1.3a18.4 18.4 0 0 0-5.6 0L8.6 3a19.7 19.7 0 0 0-4.9 1.4C.6 9 -.3 13.6.1 18.1a19.9 19.9 0 0 0 6 3l1.3-2.1a12.9 12.9 0 0 1-2-1l.5-.4a14.2 14.2 0 0 0 12.2 0l.5.4c-.6.4-1.3.7-2 1l1.3 2.1a19.8 19.8 0 0 0 6-3c.5-5.2-.9-9.8-3.6-13.7ZM8 15.4c-1.2 0-2.2-1.1-2.2-2.4S6.8 10.6 8 10.6s2.2 1.1 2.2 2.4-1 2.4-2.2 2.4Zm8 0c-1.2 0-2.2-1.1-2.2-2.4s1-2.4 2.2-2.4 2.2 1.1 2.2 2.4-1 2.4-2.2 2.4Z" />
            </svg>
          }
          title={t('settings.integrations')}
        >
          <div className="flex items-center justify-between gap-4">
            <div>
              <div className="font-medium">{t('settings.discordRichPresence')}</div>
              <div className="text-sm text-white/60">{t('settings.discordRichPresenceDescription')}</div>
            </div>
            <Switch
              testId="switch-discord"
              label={t('settings.discordRichPresence')}
              color="#5865F2"
              checked={current.discordRichPresence}
              onToggle={() => change({ discordRichPresence: !current.discordRichPresence })}
            />
          </div>
        </SectionCard>

        <SectionCard testId="settings-diagnostics" icon={<Stethoscope />} title="Client Diagnostics" tone="orange">
          <p className="text-sm text-white/70">
            Send a diagnostic report to the Orvalis team. This captures your hardware specs, network connectivity, and system
            info so we can investigate issues without asking for details.
          </p>
          {report.error && <RedBox testId="report-error">{report.error}</RedBox>}
          {report.id ? (
            <div data-testid="report-sent" className="flex flex-col gap-2 rounded-lg border border-green-500/30 bg-green-500/10 p-4">
              <div className="font-semibold text-green-300">Diagnostic report sent!</div>
              <div className="text-sm text-white/70">Share this ID on Discord so we can find your report:</div>
              <div className="flex items-center gap-2">
                <code data-testid="report-id" className="flex-1 select-all rounded bg-ov-dark-900 px-3 py-2 font-mono text-sm">
                  {report.id}
                </code>
                <Button variant="outline" size="sm" data-testid="report-copy" onClick={() => void copyReportId()}>
                  {copied ? <Check /> : <Copy />}
                  {copied ? 'Copied!' : null}
                </Button>
              </div>
              <Button variant="ghost" className="self-start" data-testid="report-again" onClick={() => setReport({ id: null, sending: false, error: null })}>
                Send another report
              </Button>
            </div>
          ) : (
            <Button className="self-start" data-testid="report-send" disabled={report.sending} onClick={() => void sendReport()}>
              {report.sending ? <Loader2 className="animate-spin" /> : <Stethoscope />}
              {report.sending ? 'Sending diagnostic data...' : 'Send Diagnostic Report'}
            </Button>
          )}
          <hr className="border-border/50" />
          <p className="text-sm text-white/70">
            Test whether Java can actually be executed — runs <code className="font-mono">java -version</code> using the exact
            same path and process flags as the real game launch.
          </p>
          {javaTest.error && <RedBox testId="java-test-error">{javaTest.error}</RedBox>}
          {javaTest.result && (
            <div
              data-testid="java-test-result"
              className={cn(
                'flex flex-col gap-1 rounded-lg border p-4 font-mono text-xs',
                javaTest.result.success ? 'border-green-500/30 bg-green-500/10 text-green-300' : 'border-red-500/30 bg-red-500/10 text-red-300',
              )}
            >
              <div className="font-sans text-sm font-semibold">
                {javaTest.result.success ? 'Java launched successfully' : 'Java launch failed'}
              </div>
              <div>{`path: ${javaTest.result.javaPath}`}</div>
              {javaTest.result.exitCode !== null && <div>{`exit: ${javaTest.result.exitCode}`}</div>}
              {javaTest.result.spawnError && <div className="text-red-400">{javaTest.result.spawnError}</div>}
              {javaTest.result.stderr && <div>{javaTest.result.stderr.split('\n')[0]}</div>}
              <div>{javaTest.result.usedCreateNoWindow ? 'CREATE_NO_WINDOW: on' : 'CREATE_NO_WINDOW: off'}</div>
            </div>
          )}
          <Button variant="outline" className="self-start" data-testid="java-test" disabled={javaTest.running} onClick={() => void runJavaTest()}>
            {javaTest.running ? <Loader2 className="animate-spin" /> : <Coffee />}
            {javaTest.running ? 'Running java -version...' : 'Test Java Launch'}
          </Button>
        </SectionCard>

        <SectionCard testId="settings-directories" icon={<HardDrive />} title={t('settings.directories')}>
          {directoryRows.map((row) => (
            <div
              key={row.key}
              data-testid={`directory-${row.key}`}
              className={cn(
                'flex items-center gap-3 rounded-lg border border-border/50 bg-ov-dark-700/50 px-4 py-3',
                row.highlighted && 'border-ov-orange/50',
              )}
            >
              <div className="min-w-0 flex-1">
                <div className="text-sm font-medium">{t(row.label)}</div>
                <div data-testid="directory-path" className="truncate font-mono text-xs text-white/60">
                  {directories[row.key] || '...'}
                </div>
              </div>
              <Button variant="outline" size="sm" data-testid="directory-open" onClick={() => void openFolder(directories[row.key])}>
                <FolderOpen />
                {t('settings.open')}
              </Button>
            </div>
          ))}
        </SectionCard>

        <SectionCard testId="settings-clear" icon={<Trash2 />} title={t('settings.clearCache')} tone="orange-500">
          <div data-testid="partial-downloads" className="flex flex-col gap-2 rounded-lg border border-border/50 bg-ov-dark-700/50 p-4">
            <h3 className="font-semibold">{t('settings.clearPartialDownloads')}</h3>
            <p className="text-sm text-white/60">{t('settings.clearPartialDownloadsDescription')}</p>
            {partialCleanup.error && <RedBox testId="partial-downloads-error">{partialCleanup.error}</RedBox>}
            {partialCleanup.result && (
              <p data-testid="partial-downloads-result" className="flex items-center gap-2 text-sm text-green-400">
                <Check className="size-4" aria-hidden />
                {partialCleanup.result}
              </p>
            )}
            <Button
              variant="outline"
              className="self-start"
              data-testid="clear-partial"
              disabled={partialCleanup.running}
              onClick={() => void clearPartialDownloads()}
            >
              {partialCleanup.running ? <Loader2 className="animate-spin" /> : <Eraser />}
              {t('settings.clearPartialDownloadsButton')}
            </Button>
          </div>
          <hr className="border-border/50" />
          <p className="text-sm text-white/70">{t('settings.clearCacheDescription')}</p>
          <p className="flex items-center gap-2 text-sm text-orange-400">
            <AlertTriangle className="size-4 shrink-0" aria-hidden />
            {t('settings.clearCacheWarning')}
          </p>
          {clearError && <RedBox testId="clear-error">{clearError}</RedBox>}
          <Button
            variant="destructive"
            className="self-start"
            data-testid="clear-all"
            disabled={clearing}
            onClick={() => setConfirmOpen(true)}
          >
            {clearing ? <Loader2 className="animate-spin" /> : cleared ? <Check /> : <Trash2 />}
            {clearing ? t('settings.clearing') : cleared ? t('settings.cleared') : t('settings.clearAllData')}
          </Button>
          <AlertDialog open={confirmOpen} onOpenChange={setConfirmOpen}>
            <AlertDialogContent data-testid="clear-confirm">
              <AlertDialogHeader>
                <AlertDialogTitle>{t('settings.clearCacheConfirmTitle')}</AlertDialogTitle>
                <AlertDialogDescription>{t('settings.clearCacheConfirmDescription')}</AlertDialogDescription>
              </AlertDialogHeader>
              <AlertDialogFooter>
                <AlertDialogCancel data-testid="clear-cancel">{t('common.cancel')}</AlertDialogCancel>
                <AlertDialogAction data-testid="clear-confirm-button" onClick={() => void clearAllData()}>
                  {t('settings.clearAllData')}
                </AlertDialogAction>
              </AlertDialogFooter>
            </AlertDialogContent>
          </AlertDialog>
        </SectionCard>
      </div>
    </div>
  );
}

// The route's screen: advice on another screen may name the part to open.
function SettingsRoute() {
  const state = useLocation().state as { focus?: SettingsFocus } | null;
  return <Settings focus={state?.focus} />;
}

export default SettingsRoute;
