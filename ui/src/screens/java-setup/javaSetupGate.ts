// The Java setup gate's logic: at every start it makes sure the launcher's
// main Java runtime is there (unless the user chose the system's Java),
// installs it when missing, and records the outcome in the settings.

import { createStore, type StoreApi } from 'zustand/vanilla';

// 'download-cancelled': the player stopped the download; nothing failed, so
// the gate offers Retry and Skip without a failure's headline and advice.
export type JavaGateState =
  | 'checking'
  | 'downloading'
  | 'complete'
  | 'download-failed'
  | 'download-cancelled'
  | 'no-java-warning';

export interface JavaSetupProgress {
  status?: string;
  stage: string;
  current?: number;
  total?: number;
  percentage: number;
  javaVersion?: string;
  // Present while the download is being retried: the attempt running or
  // about to run, counted from 1.
  attempt?: number;
}

export interface JavaGateSnapshot {
  state: JavaGateState;
  progress: JavaSetupProgress | null;
  error: string | null;
  systemJavaFound: boolean;
}

interface BundledJavaStatus {
  installed: boolean;
  path?: string | null;
}

type Settings = Record<string, unknown> & { javaSetupComplete?: boolean; useSystemJava?: boolean };

export interface JavaGateDeps {
  invoke: <T>(name: string, args?: object) => Promise<T>;
  log: { error(message: string, ...values: unknown[]): void; info(message: string, ...values: unknown[]): void };
  // Completion: the main runtime's executable, or null to rely on the system's Java.
  onComplete: (path: string | null) => void;
  sleep?: (ms: number) => Promise<void>;
}

export const COMPLETE_DELAY_MS = 800;
// The `javaVersion` of the runtime this gate sets up.
export const MAIN_RUNTIME_LABEL = '27';
// The launcher's answer for a setup the player stopped: not a fault.
export const SETUP_CANCELLED = 'Java download cancelled';
export const JAVA_SETUP_PROGRESS_EVENT = 'java-setup-progress';

export interface JavaGate {
  store: StoreApi<JavaGateSnapshot>;
  start(): Promise<void>;
  onProgress(payload: JavaSetupProgress): void;
  retry(): Promise<void>;
  // Stops the running download; the gate then shows the cancelled state
  // with Retry and Skip. Once the download is over the launcher refuses the
  // stop and the setup goes on to its end.
  cancel(): Promise<void>;
  downloadJava(): Promise<void>;
  skip(): Promise<void>;
  continueWithoutJava(): Promise<void>;
}

function text(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

const defaultSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function createJavaGate({ invoke, log, onComplete, sleep = defaultSleep }: JavaGateDeps): JavaGate {
  const store = createStore<JavaGateSnapshot>(() => ({
    state: 'checking',
    progress: null,
    error: null,
    systemJavaFound: false,
  }));
  let started = false;
  let completed = false;

  function complete(path: string | null) {
    if (completed) return;
    completed = true;
    onComplete(path);
  }

  // Saves the whole settings record as read just now, with only the two
  // flags changed.
  async function saveFlags(useSystemJava: boolean) {
    const settings = await invoke<Settings>('get_settings');
    await invoke('save_settings', { settings: { ...settings, javaSetupComplete: true, useSystemJava } });
  }

  async function setUp(forceRedownload: boolean) {
    store.setState({ state: 'downloading', error: null, progress: null });
    try {
      const path = await invoke<string>('setup_bundled_java', { forceRedownload });
      await saveFlags(false);
      store.setState({ state: 'complete' });
      await sleep(COMPLETE_DELAY_MS);
      complete(path);
    } catch (error) {
      if (text(error) === SETUP_CANCELLED) {
        log.info('Java setup cancelled by the player');
        store.setState({ state: 'download-cancelled', error: null });
        return;
      }
      log.error('Java setup failed:', text(error));
      store.setState({ state: 'download-failed', error: text(error) });
    }
  }

  async function start() {
    if (started) return;
    started = true;
    try {
      const settings = await invoke<Settings>('get_settings');
      if (settings.javaSetupComplete === true) {
        if (settings.useSystemJava === true) return complete(null);
        const bundled = await invoke<BundledJavaStatus>('check_bundled_java');
        if (bundled.installed && bundled.path) return complete(bundled.path);
      } else {
        const bundled = await invoke<BundledJavaStatus>('check_bundled_java');
        if (bundled.installed && bundled.path) {
          await saveFlags(false);
          return complete(bundled.path);
        }
        const systemJavaFound = await invoke<boolean>('check_system_java');
        store.setState({ systemJavaFound: systemJavaFound === true });
      }
    } catch (error) {
      log.error('Error checking Java:', text(error));
      store.setState({ state: 'download-failed', error: text(error) });
      return;
    }
    await setUp(false);
  }

  function onProgress(payload: JavaSetupProgress) {
    if (!payload || typeof payload !== 'object') return;
    store.setState(payload.stage === 'complete' ? { progress: payload, state: 'complete' } : { progress: payload });
  }

  async function saveSystemChoice() {
    try {
      await saveFlags(true);
    } catch (error) {
      log.error('Error saving settings:', text(error));
    }
  }

  async function cancel() {
    try {
      const stopped = await invoke<boolean>('cancel_java_setup', { javaVersion: MAIN_RUNTIME_LABEL });
      if (stopped !== true) log.info('Java setup could no longer be cancelled');
    } catch (error) {
      log.error('Error cancelling Java setup:', text(error));
    }
  }

  async function skip() {
    if (!store.getState().systemJavaFound) {
      store.setState({ state: 'no-java-warning' });
      return;
    }
    await saveSystemChoice();
    complete(null);
  }

  async function continueWithoutJava() {
    await saveSystemChoice();
    complete(null);
  }

  return {
    store,
    start,
    onProgress,
    retry: () => setUp(true),
    cancel,
    downloadJava: () => setUp(false),
    skip,
    continueWithoutJava,
  };
}

// The waiting lines shown while the runtime downloads, one at a time.
export const WAITING_MESSAGES = [
  'Placing the blocks...',
  'Blowing up creepers...',
  'Shooting the skeletons...',
  'Farming gunpowder...',
  'Punching trees...',
  'Mining diamonds...',
  'Feeding the wolves...',
  'Taming the cats...',
  'Brewing potions...',
  'Enchanting swords...',
  'Building a Nether portal...',
  'Dodging Endermen...',
  'Crafting a pickaxe...',
  'Smelting iron...',
  'Running from zombies...',
  'Stealing beds...',
  'Respawning the dragon...',
  'Trading with villagers...',
  'Finding emeralds...',
  'Exploring caves...',
  'Avoiding phantoms...',
  'Stacking totems...',
  'Speedrunning setup...',
  'MLG water bucket ready...',
  'No fall damage here...',
  'Lighting TNT... jk',
  'Shearing sheep...',
  'Making cake...',
  'Finding a stronghold...',
  'Activating beacons...',
] as const;

export const WAITING_MESSAGE_INTERVAL_MS = 2_500;

export function pickWaitingMessage(random: () => number = Math.random): string {
  const index = Math.min(WAITING_MESSAGES.length - 1, Math.floor(random() * WAITING_MESSAGES.length));
  return WAITING_MESSAGES[index];
}
