// Harness of the end-to-end tests: each test file starts the launchers and
// fixture servers it needs, each launcher in a throw-away home and data
// directory, headless (offscreen platform) with its DevTools port on a free
// loopback port, and drives its window through Playwright.
//
//   import { startFixture, startLauncher, expectShown, WAIT_MS } from './harness.mjs';
//
//   const fixture = await startFixture({ args: ['--signin'] });
//   const app = await startLauncher({ endpoints: { web_service: fixture.url } });
//   await app.page.getByTestId('app-version').waitFor({ timeout: WAIT_MS });
//   ...
//   await app.stop();
//   await fixture.stop();
//
// ./run passes ORVALIS_E2E_BUILD_DIR (the build directory, absolute) and
// ORVALIS_E2E_ARTIFACTS (where screenshots go).
//
// Reading the window. Playwright's reads of one element (textContent,
// innerText, getAttribute, inputValue, isEnabled, isDisabled, isChecked,
// boundingBox, evaluate) first wait up to 30 s for the element to exist: a
// read of an element the window has already replaced (a button that became
// a progress bar on a fast machine, or a toast that left) stalls the test by
// itself, and a wait that polls such a read never sees the later state. Do
// not use them. Ask for what you need instead:
//
//   await shown(locator)
//       what the one element matching `locator` shows right now, read at
//       once without waiting: null when nothing matches (an error when
//       several do), else { text, value, checked, disabled, visible, box,
//       attrs, onTop } (see `shown` below).
//   await expectShown(locator, 'what', (s) => s.text === 'Install Mod')
//       polls shown() until the test holds (WAIT_MS, or a fourth argument
//       in ms) and answers that snapshot; on time-out the error names
//       `what` and the last snapshot. The test is also called with null
//       while nothing matches (a test that throws on it does not hold), so
//       one wait can accept an earlier or a later state where the window
//       may legitimately move on, e.g. a Save button that may already
//       have given way to its progress bar:
//         (s) => s === null || s.text === 'Saving...'
//   await eventually('what', async () => ...)
//       any other condition, e.g. several elements combined with shown().
//
// Reads that never wait may stay: count(), isVisible(), allTextContents(),
// locator.evaluateAll() and page.evaluate() (to look at something shown()
// does not report, query the elements there). Waiting for an element to
// appear or go is locator.waitFor({ timeout }) with an explicit timeout.
import { spawn, execFile } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { chmodSync, createWriteStream, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { chromium } from 'playwright-core';
import { startRelay } from './relay.mjs';

const HERE = import.meta.dirname;
export const BUILD_DIR = path.resolve(process.env.ORVALIS_E2E_BUILD_DIR ?? path.join(HERE, '..', '..', 'build'));
export const ARTIFACTS = process.env.ORVALIS_E2E_ARTIFACTS ?? path.join(HERE, 'artifacts');
export const LAUNCHER = path.join(BUILD_DIR, 'src', 'shell', 'orvalis');
export const FIXTURE_SERVER = path.join(BUILD_DIR, 'tests', 'support', 'orvalis-fixture-server');
export const CLI = path.join(BUILD_DIR, 'tools', 'orvalis-cli');
export const FAKE_DISCORD = path.join(BUILD_DIR, 'tests', 'support', 'orvalis-fake-discord');
export const PAGE_ORIGIN = 'app://localhost';

export const WAIT_MS = 20_000;
const POLL_MS = 100;
const START_TIMEOUT_MS = 60_000; // until DevTools answers
const STOP_TIMEOUT_MS = 10_000; // between SIGTERM and SIGKILL

// Polls `probe` until it returns a truthy value or the deadline passes.
export async function eventually(what, probe, timeout = WAIT_MS) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`Timed out waiting for ${what} (last: ${last})`);
    await delay(POLL_MS);
  }
}

// What the one element matching `locator` shows now (see the top of this
// file); null when none matches. Never waits for the element.
//   text      its textContent
//   value     the value of an input, select or text area, else null
//   checked   a check box's or radio's state, else its aria-checked
//             (true/false), else null
//   disabled  natively disabled, or aria-disabled on it or an ancestor
//   visible   a non-empty box and not visibility-hidden (as Playwright's)
//   box       { x, y, width, height } in the page's viewport
//   attrs     every attribute, by name
//   onTop     the element at the centre of its box is it or inside it (a
//             press there reaches it) and it is not aria-hidden
export async function shown(locator) {
  const found = await locator.evaluateAll((elements) =>
    elements.map((element) => {
      const rect = element.getBoundingClientRect();
      const style = getComputedStyle(element);
      const visible =
        style.display === 'contents'
          ? [...element.children].some((child) => child.getBoundingClientRect().width > 0)
          : rect.width > 0 && rect.height > 0 && style.visibility === 'visible';
      const top = visible ? document.elementFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2) : null;
      const checkable = element instanceof HTMLInputElement && (element.type === 'checkbox' || element.type === 'radio');
      const ariaChecked = element.getAttribute('aria-checked');
      return {
        text: element.textContent,
        value:
          element instanceof HTMLInputElement || element instanceof HTMLSelectElement || element instanceof HTMLTextAreaElement
            ? element.value
            : null,
        checked: checkable ? element.checked : ariaChecked === null ? null : ariaChecked === 'true',
        disabled: element.matches(':disabled') || element.closest('[aria-disabled="true"]') !== null,
        visible,
        box: { x: rect.x, y: rect.y, width: rect.width, height: rect.height },
        attrs: Object.fromEntries([...element.attributes].map((attribute) => [attribute.name, attribute.value])),
        onTop: top !== null && element.contains(top) && element.closest('[aria-hidden="true"]') === null,
      };
    }),
  );
  if (found.length > 1) throw new Error(`${locator} matches ${found.length} elements`);
  return found[0] ?? null;
}

// A test that stumbles on null (nothing shown yet) simply does not hold.
function holds(test, snapshot) {
  try {
    return Boolean(test(snapshot));
  } catch {
    return false;
  }
}

// Polls shown(locator) until `test` holds for it (null while nothing
// matches) and answers that snapshot.
export async function expectShown(locator, what, test, timeout = WAIT_MS) {
  const deadline = Date.now() + timeout;
  let seen;
  for (;;) {
    let snapshot;
    try {
      snapshot = await shown(locator);
      seen = JSON.stringify(snapshot);
    } catch (error) {
      seen = error.message;
    }
    if (snapshot !== undefined && holds(test, snapshot)) return snapshot;
    if (Date.now() > deadline) throw new Error(`Timed out waiting for ${what} (${locator}; last seen: ${seen})`);
    await delay(POLL_MS);
  }
}

export function withTimeout(promise, what, timeout = WAIT_MS) {
  let timer;
  const expired = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`Timed out waiting for ${what}`)), timeout);
  });
  return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export function makeWorkDir(prefix = 'orvalis-e2e') {
  return mkdtempSync(path.join(process.env.TMPDIR ?? os.tmpdir(), `${prefix}.`));
}

// Runs one command through orvalis-cli with `env` in `cwd`: its answer (the
// first line of standard output, parsed), whether it succeeded, and the
// events it printed on standard error. A failed command resolves with
// `ok` false when `allowFailure` is set and rejects otherwise.
export function invokeCli(name, args, { env, cwd, timeout = 120_000, allowFailure = false }) {
  return new Promise((resolve, reject) => {
    execFile(CLI, ['invoke', name, JSON.stringify(args)], { env, cwd, timeout }, (error, stdout, stderr) => {
      if (error && !(allowFailure && error.code === 1)) {
        reject(new Error(`orvalis-cli invoke ${name} failed: ${stderr || stdout || error.message}`));
        return;
      }
      const events = stderr
        .split('\n')
        .filter((line) => line.startsWith('{"event"'))
        .map((line) => JSON.parse(line));
      // A game started by launch_game shares the output: the answer is the first line.
      resolve({ ok: !error, answer: JSON.parse(stdout.split('\n')[0]), events });
    });
  });
}

export function screenshotPath(name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  return path.join(ARTIFACTS, name);
}

// Calls the launcher through the page's own bridge; resolves to {ok, value}
// so rejections can be inspected. The page is found as soon as its document
// exists, which can be before its module script has run and put the bridge
// in place: the call waits for the bridge first.
export function invokeInPage(page, name, args = {}, timeout = WAIT_MS) {
  return withTimeout(
    page.evaluate(
      async ([name, args]) => {
        while (window.__ORVALIS_BRIDGE__ === undefined) await new Promise((resolve) => setTimeout(resolve, 10));
        return window.__ORVALIS_BRIDGE__.invoke(name, args).then(
          (value) => ({ ok: true, value }),
          (value) => ({ ok: false, value }),
        );
      },
      [name, args],
    ),
    `the answer to ${name}`,
    timeout,
  );
}

// A virtual X display of its own (Xvfb), for what the offscreen platform
// cannot do: it has no GPU process, so the page gets no WebGL there.
// Resolves to { display: ':N', stop() }.
export async function startDisplay() {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1200x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let errors = '';
  child.stderr.on('data', (data) => {
    errors += data;
  });
  const number = await withTimeout(
    new Promise((resolve, reject) => {
      let text = '';
      child.stdio[3].on('data', (data) => {
        text += data;
        if (text.includes('\n')) resolve(text.trim());
      });
      child.once('error', (error) => reject(new Error(`Xvfb could not start (is it installed?): ${error.message}`)));
      child.once('exit', (code) => reject(new Error(`Xvfb exited with ${code}: ${errors.slice(-2000)}`)));
    }),
    'the virtual display',
    START_TIMEOUT_MS,
  );
  return {
    display: `:${number}`,
    async stop() {
      if (child.exitCode !== null) return;
      const gone = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await withTimeout(gone, 'Xvfb to stop', STOP_TIMEOUT_MS).catch(() => child.kill('SIGKILL'));
    },
  };
}

function readText(file) {
  try {
    return readFileSync(file, 'utf8');
  } catch {
    return '';
  }
}

// The launcher inside its own session bus with an unlocked keyring, so
// save_accounts reaches a real credential store. Pass the answer as
// startLauncher's `launcher`; `dir` keeps the script.
export function launcherWithKeyring(dir) {
  const script = path.join(dir, 'orvalis-in-keyring.sh');
  const password = randomBytes(16).toString('hex');
  writeFileSync(
    script,
    `#!/bin/sh
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL
exec dbus-run-session -- sh -c '
  printf %s "${password}" | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
  exec "$@"
' keyring-session "${LAUNCHER}" "$@"
`,
  );
  chmodSync(script, 0o700);
  return script;
}

// Starts orvalis-fixture-server with `args` (see its usage text) and, when
// given, a routes object written to a file. The server stops with stop() or
// when this process ends. `lines` holds what it printed on standard output
// (its base URL first).
export async function startFixture({ args = [], routes = null, env = {} } = {}) {
  const work = makeWorkDir('orvalis-fixture');
  const allArgs = ['--port', '0', ...args];
  if (routes) {
    const routesFile = path.join(work, 'routes.json');
    writeFileSync(routesFile, JSON.stringify(routes));
    allArgs.push('--routes', routesFile);
  }
  const child = spawn(FIXTURE_SERVER, allArgs, { stdio: ['pipe', 'pipe', 'pipe'], env: { ...process.env, ...env } });
  const lines = [];
  let stderr = '';
  let buffered = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    buffered += chunk;
    let at;
    while ((at = buffered.indexOf('\n')) >= 0) {
      lines.push(buffered.slice(0, at));
      buffered = buffered.slice(at + 1);
    }
  });
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  let exited = false;
  child.once('exit', () => {
    exited = true;
  });
  const url = await eventually(
    'the fixture server URL',
    () => {
      if (exited) throw new Error(`the fixture server exited: ${stderr}`);
      return lines[0]?.startsWith('http') ? lines[0].trim() : null;
    },
    START_TIMEOUT_MS,
  );
  return {
    url,
    lines,
    work,
    stderr: () => stderr,
    async stop() {
      if (!exited) {
        child.stdin.end();
        child.kill('SIGTERM');
        await eventually('the fixture server to stop', () => exited, STOP_TIMEOUT_MS).catch(() => child.kill('SIGKILL'));
      }
      rmSync(work, { recursive: true, force: true });
    },
  };
}

// Processes started with this launcher's home, whatever their group: a
// launcher that restarted itself may have left the first one's session.
function launcherProcesses(homeDir) {
  const marker = `HOME=${homeDir}\0`;
  const pids = [];
  let entries = [];
  try {
    entries = readdirSync('/proc');
  } catch {
    return pids;
  }
  for (const entry of entries) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      if (readFileSync(`/proc/${entry}/environ`, 'latin1').includes(marker)) pids.push(Number(entry));
    } catch {}
  }
  return pids;
}

function signalAll(pids, signal) {
  for (const pid of pids) {
    try {
      process.kill(pid, signal);
    } catch {}
  }
}

// Starts a launcher and connects Playwright to its window.
//
// Options:
//   launcher   the executable (default: the built one)
//   work       a directory from an earlier launcher to start again in (its
//              home and data survive); default: a new one
//   endpoints  object written to endpoints.json and named by ORVALIS_ENDPOINTS_FILE;
//              every internet service defaults to a loopback port where
//              nothing listens
//   env        more environment variables for the launcher and the CLI
//   seed       async ({ cli }) => ..., run before the launcher starts (for
//              example to store accounts and profiles with cli())
//   pagePath   the page to wait for (default: any page on the app origin)
//   display    true: run the window on a virtual X display of its own
//              (startDisplay) instead of offscreen, for WebGL
//   webgl      false: on that display, leave WebGL to the engine's own GPU
//              list (it refuses the software rasteriser)
//   onSpawn    ({ pid, port }) => ..., called as soon as the process is
//              started, with its DevTools port
//
// The answer: { page, browser, work, homeDir, dataDir, logFile, log(),
// output(), invoke(name, args), cli(name, args), pages(), reconnect(),
// stop({ keep }) }. stop() ends every process started with this launcher's
// home, so a launcher that restarted itself is stopped too.
export async function startLauncher(options = {}) {
  const launcher = options.launcher ?? LAUNCHER;
  const work = options.work ?? makeWorkDir();
  const homeDir = path.join(work, 'home');
  const dataDir = path.join(work, 'data');
  for (const dir of ['home', 'data', 'config', 'cache', 'runtime']) mkdirSync(path.join(work, dir), { recursive: true });
  const port = await freePort();

  const env = {
    ...process.env,
    HOME: homeDir,
    XDG_DATA_HOME: dataDir,
    XDG_CONFIG_HOME: path.join(work, 'config'),
    XDG_CACHE_HOME: path.join(work, 'cache'),
    XDG_RUNTIME_DIR: path.join(work, 'runtime'),
    // Headless; the sandbox switch is for these test runs only.
    QT_QPA_PLATFORM: 'offscreen',
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    ...(options.env ?? {}),
  };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  // Services a test does not name point at a port where nothing listens,
  // so nothing the launcher does at start reaches the internet.
  const nowhere = `http://127.0.0.1:${await freePort()}`;
  const endpoints = {
    update_endpoint: `${nowhere}/updates/latest.json`,
    web_service: nowhere,
    file_host: nowhere,
    version_manifest: `${nowhere}/mc/game/version_manifest_v2.json`,
    version_manifest_fallback: `${nowhere}/fallback/version_manifest_v2.json`,
    libraries: `${nowhere}/libraries`,
    resources: `${nowhere}/resources`,
    fabric_meta: `${nowhere}/fabric/meta/v2`,
    fabric_maven: `${nowhere}/fabric/maven/`,
    java_runtime_java27: `${nowhere}/java/java27.tar.gz`,
    java_runtime_java8: `${nowhere}/java/java8.tar.gz`,
    java_runtime_neoforge_jdk: `${nowhere}/java/jdk25.tar.gz`,
    java_runtime_neoforge_jdk21: `${nowhere}/java/jdk21.tar.gz`,
    microsoft_authorize: `${nowhere}/oauth20_authorize.srf`,
    microsoft_token: `${nowhere}/oauth20_token.srf`,
    xbox_user_authenticate: `${nowhere}/user/authenticate`,
    xsts_authorize: `${nowhere}/xsts/authorize`,
    game_login: `${nowhere}/authentication/login_with_xbox`,
    game_profile: `${nowhere}/minecraft/profile`,
    game_account_api: `${nowhere}/`,
    game_session_server: `${nowhere}/`,
    diagnostics_game_metadata: nowhere,
    diagnostics_fabric_meta: nowhere,
    diagnostics_modrinth_cdn: nowhere,
    diagnostics_modrinth_api: nowhere,
    public_dns_resolver: '127.0.0.1',
    server_ping_resolv_conf: '',
    server_ping_dns_resolvers: '127.0.0.1:9',
    // Skins of signed-in accounts name the game's real texture host: the
    // launcher must not fetch them from the internet.
    texture_hosts: new URL(nowhere).host,
    ...(options.endpoints ?? {}),
  };
  const endpointsFile = path.join(work, 'endpoints.json');
  writeFileSync(endpointsFile, JSON.stringify(endpoints, null, 2));
  env.ORVALIS_ENDPOINTS_FILE = endpointsFile;

  const cli = (name, args = {}) =>
    new Promise((resolve, reject) => {
      execFile(CLI, ['invoke', name, JSON.stringify(args)], { env, cwd: work, timeout: 120_000 }, (error, stdout, stderr) => {
        if (error) reject(new Error(`orvalis-cli invoke ${name} failed: ${stderr || stdout || error.message}`));
        else resolve(stdout.trim() === '' ? null : JSON.parse(stdout));
      });
    });
  if (options.seed) await options.seed({ cli, env, work });
  const screen = options.display ? await startDisplay() : null;
  if (screen) {
    env.QT_QPA_PLATFORM = 'xcb';
    env.DISPLAY = screen.display;
    // The display renders through Mesa's software rasteriser, which the
    // engine would otherwise refuse for WebGL (`webgl: false` keeps the
    // engine's own choice).
    if (options.webgl !== false) {
      env.QTWEBENGINE_CHROMIUM_FLAGS = [env.QTWEBENGINE_CHROMIUM_FLAGS, '--ignore-gpu-blocklist'].filter(Boolean).join(' ');
    }
    // No session bus is found through the display either: a test that wants
    // one (the keyring) starts its own and names it in `env`.
    env.DBUS_SESSION_BUS_ADDRESS ??= `unix:path=${path.join(work, 'runtime', 'no-session-bus')}`;
  }

  const outputFile = path.join(work, 'launcher.out');
  const out = createWriteStream(outputFile, { flags: 'a' });
  await new Promise((resolve) => out.once('open', resolve));
  const child = spawn(launcher, options.args ?? [], { cwd: work, env, detached: true, stdio: ['ignore', out, out] });
  options.onSpawn?.({ pid: child.pid, port });
  let exited = false;
  child.once('exit', () => {
    exited = true;
  });

  const logFile = path.join(dataDir, 'Orvalis', 'logs', 'orvalis.log');
  const output = () => readText(outputFile);
  let relay = null;
  let browser = null;
  let page = null;

  async function connect() {
    await eventually(
      'DevTools of the launcher',
      async () => {
        if (launcherProcesses(homeDir).length === 0) throw new Error(`the launcher exited during start-up:\n${output().slice(-4000)}`);
        const answer = await fetch(`http://127.0.0.1:${port}/json/version`, { signal: AbortSignal.timeout(2000) });
        return answer.ok;
      },
      START_TIMEOUT_MS,
    );
    relay = await startRelay(port);
    browser = await chromium.connectOverCDP(relay.url, { timeout: WAIT_MS });
    const wanted = options.pagePath ? `${PAGE_ORIGIN}${options.pagePath}` : null;
    page = await eventually('the launcher page', () =>
      browser
        .contexts()
        .flatMap((context) => context.pages())
        .find((candidate) => (wanted ? candidate.url() === wanted : candidate.url().startsWith(`${PAGE_ORIGIN}/`))),
    );
    app.page = page;
    app.browser = browser;
    return page;
  }

  async function disconnect() {
    await browser?.close().catch(() => undefined);
    await relay?.close().catch(() => undefined);
    browser = null;
    relay = null;
  }

  const app = {
    page: null,
    browser: null,
    work,
    homeDir,
    dataDir,
    logFile,
    port,
    env,
    pid: child.pid,
    log: () => readText(logFile),
    output,
    exited: () => exited,
    cli,
    invoke: (name, args = {}, timeout) => invokeInPage(page, name, args, timeout),
    pages: () => (browser ? browser.contexts().flatMap((context) => context.pages()) : []),
    // After the launcher restarted itself: connect to the new process.
    async reconnect() {
      await disconnect();
      return connect();
    },
    async stop({ keep = false } = {}) {
      await disconnect();
      signalAll(launcherProcesses(homeDir), 'SIGTERM');
      await eventually('the launcher to stop', () => launcherProcesses(homeDir).length === 0, STOP_TIMEOUT_MS).catch(() =>
        signalAll(launcherProcesses(homeDir), 'SIGKILL'),
      );
      out.end();
      await screen?.stop();
      if (!keep) rmSync(work, { recursive: true, force: true });
    },
  };

  try {
    await connect();
  } catch (error) {
    await app.stop({ keep: true });
    throw error;
  }
  return app;
}

// Starts the fake Discord rich-presence socket in `dir` (a launcher finds it
// when its XDG_RUNTIME_DIR is `dir`; startLauncher uses <work>/runtime).
// `frames` fills with {connection, op, payload} as the launcher sends them.
export async function startFakeDiscord(dir) {
  const child = spawn(FAKE_DISCORD, [dir], { stdio: ['pipe', 'pipe', 'pipe'] });
  const frames = [];
  let socket = null;
  let buffered = '';
  let stderr = '';
  let exited = false;
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    buffered += chunk;
    let at;
    while ((at = buffered.indexOf('\n')) >= 0) {
      const line = buffered.slice(0, at);
      buffered = buffered.slice(at + 1);
      if (line.startsWith('listening ')) socket = line.slice('listening '.length);
      else if (line.trim() !== '') frames.push(JSON.parse(line));
    }
  });
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  child.once('exit', () => {
    exited = true;
  });
  await eventually('the fake Discord socket', () => {
    if (exited) throw new Error(`the fake Discord exited: ${stderr}`);
    return socket;
  });
  return {
    socket,
    frames,
    async stop() {
      if (!exited) {
        child.stdin.end();
        await eventually('the fake Discord to stop', () => exited, STOP_TIMEOUT_MS).catch(() => child.kill('SIGKILL'));
      }
    },
  };
}

// A throw-away home for orvalis-cli against the fixture's mod repository
// (with its preset mods and HUD builds): the work folder, the repository's
// folder, the fixture, and the environment the commands run with.
export async function startModRepositoryHome(prefix) {
  const work = makeWorkDir(prefix);
  const repoDir = path.join(work, 'repo');
  const fixture = await startFixture({ args: ['--mod-repository', repoDir] });
  const endpoints = JSON.parse(readFileSync(path.join(repoDir, 'endpoints.json'), 'utf8'));
  endpoints.web_service = fixture.url;
  const endpointsFile = path.join(work, 'endpoints.json');
  writeFileSync(endpointsFile, JSON.stringify(endpoints));
  const env = {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8',
    HOME: path.join(work, 'home'),
    XDG_DATA_HOME: path.join(work, 'data'),
    ORVALIS_ENDPOINTS_FILE: endpointsFile,
    ORVALIS_FILES_URL: readFileSync(path.join(repoDir, 'files_url.txt'), 'utf8'),
  };
  return { work, repoDir, fixture, env };
}
