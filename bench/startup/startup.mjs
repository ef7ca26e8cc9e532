// bench/startup: how long the launcher's window takes to show Home, what it
// spends on the way and what it costs while it sits idle, against two
// reference windows of the same size started the same way in the same run:
//   - static: one static page (bench_bare_window);
//   - floor: a page that takes the launcher's own steps to Home and nothing
//     more (bench_floor_window: a small splash, three bridge round trips,
//     an update check answered after a refused connection, a lazily loaded
//     setup gate with one more round trip, lazily loaded shell and Home).
//
//   node bench/startup/startup.mjs [--build DIR] [--rounds N] [--modes x,webgl,offscreen]
//                                  [--idle SECONDS] [--cpu-window SECONDS]
//
// Modes (each window runs in each):
//   x          a virtual X display (Xvfb), the engine's defaults (it
//              refuses the software rasteriser for WebGL: no WebGL);
//   webgl      the same display with WebGL on the software rasteriser
//              (--ignore-gpu-blocklist, as the end-to-end tests run);
//   offscreen  the offscreen platform (no GPU process, no WebGL).
//
// Each run goes through the end-to-end harness: a throw-away home, DevTools
// on a loopback port, every service of the launcher pointed at a port where
// nothing listens. The launcher's home is a returning user's (an account,
// the system's Java, one profile), so it opens on Home. Per window:
//   - Home drawn: from just before the process is started to the page's
//     "home-drawn" mark (Home's first animation frame), wall-clock time;
//   - CPU to Home: CPU time of the window's processes (all of them) when
//     the mark is first seen;
//   - frames before Home: frames the window had drawn when the mark was
//     first seen (its scene graph's log of each frame; the mark is asked for
//     every 10 ms, so a frame or two after it may count);
//   - idle PSS: --idle seconds (20) after the start, with DevTools
//     disconnected, the summed PSS of the window's process and every process
//     under it; and the same without file pages;
//   - idle CPU: CPU time of those processes over the next --cpu-window
//     seconds (10), as a share of one core.
// The order of the windows rotates between rounds; rounds interleave the
// modes. Prints min/median/max per window and mode, and the per-round ratios
// launcher / floor and launcher / static.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { parseArgs } from 'node:util';

const ROOT = path.resolve(import.meta.dirname, '..', '..');
const { values: options } = parseArgs({
  options: {
    build: { type: 'string', default: 'build' },
    rounds: { type: 'string', default: '5' },
    modes: { type: 'string', default: 'x,webgl,offscreen' },
    windows: { type: 'string', default: 'launcher,static,floor' },
    // Another build of the launcher to run beside this one as the window
    // "other" (add it to --windows), e.g. the one before a change.
    other: { type: 'string' },
    idle: { type: 'string', default: '20' },
    // cold: every window starts in a home of its own that nothing has run
    // in (a first start); warm: each measured start follows an unmeasured
    // one in the same home, so the engine's and the graphics driver's
    // caches (compiled shaders, the page's disk cache) are those a
    // returning user has.
    start: { type: 'string', default: 'cold' },
    'cpu-window': { type: 'string', default: '10' },
  },
});
const BUILD = path.resolve(ROOT, options.build);
process.env.ORVALIS_E2E_BUILD_DIR = BUILD;
const E2E = path.join(ROOT, 'tests', 'e2e');
const { startLauncher, LAUNCHER } = await import(path.join(E2E, 'harness.mjs'));
const PROGRAMS = {
  launcher: LAUNCHER,
  static: path.join(BUILD, 'bench', 'startup', 'bench_bare_window'),
  floor: path.join(BUILD, 'bench', 'startup', 'bench_floor_window'),
  other: options.other ? path.resolve(options.other) : null,
};
const isLauncher = (kind) => kind === 'launcher' || kind === 'other';
const WINDOWS = options.windows.split(',');
const MODES = options.modes.split(',');
const ROUNDS = Number(options.rounds);
const IDLE_MS = Number(options.idle) * 1000;
const CPU_WINDOW_MS = Number(options['cpu-window']) * 1000;
const WARM = options.start === 'warm';
if (!['cold', 'warm'].includes(options.start)) throw new Error(`--start: cold or warm, not ${options.start}`);
const CLOCK_TICKS = 100; // USER_HZ on Linux
const HOME_DRAWN = 'home-drawn';
// The marks on the way to Home, in order (the static page has only its
// "home-drawn"; the floor page sets the same names at its own steps).
const MARKS = ['page-entry', 'update-gate-open', 'java-gate-passed', 'shell-mounted', HOME_DRAWN];

function readText(file) {
  try {
    return readFileSync(file, 'utf8');
  } catch {
    return null;
  }
}

// The window's process and every process below it.
function processTree(root) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = readText(`/proc/${entry}/stat`);
    if (!stat) continue;
    const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(Number(entry));
  }
  const tree = [];
  const visit = (pid) => {
    tree.push(pid);
    for (const child of children.get(pid) ?? []) visit(child);
  };
  visit(root);
  return tree;
}

// PSS summed over the processes, whole and without the pages of files
// (program and library code): the share of a library's pages a process is
// charged falls as other programs map the same library (another web-engine
// window on the machine halves it), while its own memory does not.
function pssKiB(pids) {
  let total = 0;
  let own = 0;
  for (const pid of pids) {
    const rollup = readText(`/proc/${pid}/smaps_rollup`) ?? '';
    const field = (name) => Number(rollup.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))?.[1] ?? 0);
    total += field('Pss');
    own += field('Pss_Anon') + field('Pss_Shmem');
  }
  return { total, own };
}

// utime + stime of each process, in clock ticks.
function cpuTicks(pids) {
  const ticks = new Map();
  for (const pid of pids) {
    const stat = readText(`/proc/${pid}/stat`);
    if (!stat) continue;
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    ticks.set(pid, Number(fields[11]) + Number(fields[12]));
  }
  return ticks;
}

const sumTicks = (ticks) => [...ticks.values()].reduce((a, b) => a + b, 0);

// Frames the window has shown so far: the web engine hands each frame to
// the window's scene graph, which logs one "time in renderer" line per frame
// drawn under the rule below (the launcher writes Qt's lines into its log,
// the reference windows to their output).
const FRAME_LOG_ENV = { QT_LOGGING_RULES: 'qt.scenegraph.time.renderer=true' };
function framesShown(app, kind) {
  const text = (isLauncher(kind) ? app.log() : app.output()) ?? '';
  return text.split('\n').filter((line) => line.includes('time in renderer')).length;
}

// Reads the page's "home-drawn" mark, or null while it is not set.
const homeMark = (app) =>
  app.page.evaluate((name) => {
    const mark = performance.getEntriesByName(name)[0];
    return mark ? performance.timeOrigin + mark.startTime : null;
  }, HOME_DRAWN);

// One start, not measured, that leaves its home behind for the measured one:
// until Home is drawn and 3 s beyond (the player card comes in at idle).
async function warmUp(kind, mode, seed) {
  const app = await startLauncher({ launcher: PROGRAMS[kind], display: mode !== 'offscreen', webgl: mode === 'webgl', seed });
  try {
    for (const deadline = Date.now() + 60_000; !(await homeMark(app)); await delay(50)) {
      if (Date.now() > deadline) throw new Error(`${kind} (${mode}): no home-drawn mark after 60 s on the warm-up start`);
    }
    await delay(3000);
  } finally {
    await app.stop({ keep: true });
  }
  return app.work;
}

async function measure(kind, mode) {
  let started = 0;
  let pid = 0;
  // A returning user: an offline account, the system's Java already chosen
  // (no first-run runtime download) and one profile. Run last before the
  // process is started.
  const seed = async ({ cli }) => {
    if (!isLauncher(kind)) return;
    await cli('add_account', { accountType: 'OFFLINE', username: 'Bench' });
    const settings = await cli('get_settings');
    await cli('save_settings', { settings: { ...settings, useSystemJava: true, javaSetupComplete: true } });
    await cli('create_profile', {
      name: 'Bench',
      accountId: '',
      version: '1.20.1',
      javaPath: 'auto',
      memory: 2048,
      modLoader: 'vanilla',
      modPreset: 'none',
    });
  };
  // The warm-up start runs without the frame log, so the frames counted are
  // the measured start's alone.
  const work = WARM ? await warmUp(kind, mode, seed) : undefined;
  const app = await startLauncher({
    launcher: PROGRAMS[kind],
    display: mode !== 'offscreen',
    env: FRAME_LOG_ENV,
    webgl: mode === 'webgl',
    work,
    seed: WARM ? undefined : seed,
    onSpawn: ({ pid: spawned }) => {
      started = Date.now();
      pid = spawned;
    },
  });
  try {
    // Asked every 10 ms, and the CPU time and frames read as soon as the
    // mark is there.
    let cpuAtHome = 0;
    let frames = 0;
    let drawnAt = null;
    for (const deadline = Date.now() + 60_000; !drawnAt; await delay(10)) {
      if (Date.now() > deadline) throw new Error(`${kind} (${mode}): no home-drawn mark after 60 s`);
      drawnAt = await homeMark(app);
      if (drawnAt) {
        cpuAtHome = sumTicks(cpuTicks(processTree(pid)));
        frames = framesShown(app, kind);
      }
    }
    const homeSeconds = (drawnAt - started) / 1000;
    const marks = await app.page.evaluate((names) => {
      const at = {};
      for (const name of names) {
        const mark = performance.getEntriesByName(name)[0];
        if (mark) at[name] = performance.timeOrigin + mark.startTime;
      }
      const paint = performance.getEntriesByName('first-paint')[0];
      if (paint) at['first-paint'] = performance.timeOrigin + paint.startTime;
      at['navigation'] = performance.timeOrigin;
      return at;
    }, MARKS);
    for (const name of Object.keys(marks)) marks[name] = (marks[name] - started) / 1000;
    // Idle with nobody attached: DevTools would keep the page busy.
    await app.browser.close();
    await delay(Math.max(0, started + IDLE_MS - Date.now()));
    const pids = processTree(pid);
    const pss = pssKiB(pids);
    const before = cpuTicks(pids);
    const from = Date.now();
    await delay(CPU_WINDOW_MS);
    const after = cpuTicks(pids);
    const seconds = (Date.now() - from) / 1000;
    let ticks = 0;
    for (const [p, value] of after) ticks += value - (before.get(p) ?? value);
    return {
      homeSeconds,
      cpuToHome: cpuAtHome / CLOCK_TICKS,
      frames,
      marks,
      pssMiB: pss.total / 1024,
      ownMiB: pss.own / 1024,
      cpuPercent: (100 * ticks) / CLOCK_TICKS / seconds,
      processes: pids.length,
    };
  } finally {
    await app.stop();
  }
}

function spread(values) {
  const sorted = values.filter((v) => v !== null && v !== undefined).sort((a, b) => a - b);
  const n = sorted.length;
  if (n === 0) return null;
  const median = n % 2 ? sorted[(n - 1) / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  return { min: sorted[0], median, max: sorted[n - 1] };
}

const show = (s, digits, unit = '') =>
  s ? `${s.min.toFixed(digits)}/${s.median.toFixed(digits)}/${s.max.toFixed(digits)}${unit}` : 'n/a';

const load = () => readText('/proc/loadavg')?.split(' ').slice(0, 3).join(' ');
const results = {};
for (const mode of MODES) for (const kind of WINDOWS) results[`${mode}/${kind}`] = [];
console.log(
  `rounds ${ROUNDS}, ${options.start} starts, modes ${MODES.join(', ')}, idle at ${IDLE_MS / 1000} s after start, CPU window ${CPU_WINDOW_MS / 1000} s, load ${load()}`,
);
for (let round = 0; round < ROUNDS; ++round) {
  for (const mode of MODES) {
    const order = WINDOWS.map((_, i) => WINDOWS[(i + round) % WINDOWS.length]);
    for (const kind of order) {
      const r = await measure(kind, mode);
      results[`${mode}/${kind}`].push(r);
      console.log(
        `round ${round + 1} ${mode} ${kind}: Home drawn ${r.homeSeconds.toFixed(3)} s, CPU to Home ${r.cpuToHome.toFixed(2)} s, ` +
          `frames before Home ${r.frames ?? 'n/a'}, idle PSS ${r.pssMiB.toFixed(1)} MiB (${r.ownMiB.toFixed(1)} without file pages, ` +
          `${r.processes} processes), idle CPU ${r.cpuPercent.toFixed(2)} %, load ${load()}`,
      );
    }
  }
}

console.log(`\nmin/median/max over ${ROUNDS} rounds`);
for (const mode of MODES) {
  for (const kind of WINDOWS) {
    const rs = results[`${mode}/${kind}`];
    console.log(
      `${mode} ${kind}: Home drawn ${show(spread(rs.map((r) => r.homeSeconds)), 3, ' s')}, ` +
        `CPU to Home ${show(spread(rs.map((r) => r.cpuToHome)), 2, ' s')}, ` +
        `frames before Home ${show(spread(rs.map((r) => r.frames)), 0)}, ` +
        `idle PSS ${show(spread(rs.map((r) => r.pssMiB)), 1, ' MiB')}, ` +
        `without file pages ${show(spread(rs.map((r) => r.ownMiB)), 1, ' MiB')}, ` +
        `idle CPU ${show(spread(rs.map((r) => r.cpuPercent)), 2, ' %')}`,
    );
  }
  const ratio = (kind, field, of = 'launcher') => {
    const mine = results[`${mode}/${of}`];
    const theirs = results[`${mode}/${kind}`];
    if (!mine || !theirs) return 'n/a';
    return show(spread(mine.map((r, i) => r[field] / theirs[i][field])), 2);
  };
  for (const kind of ['floor', 'static'].filter((k) => WINDOWS.includes(k) && WINDOWS.includes('launcher'))) {
    console.log(
      `${mode} ratio launcher / ${kind}: Home drawn ${ratio(kind, 'homeSeconds')}, CPU to Home ${ratio(kind, 'cpuToHome')}, ` +
        `idle PSS ${ratio(kind, 'pssMiB')}, without file pages ${ratio(kind, 'ownMiB')}`,
    );
  }
  if (WINDOWS.includes('other') && WINDOWS.includes('floor')) {
    console.log(
      `${mode} ratio other / floor: Home drawn ${ratio('floor', 'homeSeconds', 'other')}, CPU to Home ${ratio('floor', 'cpuToHome', 'other')}, ` +
        `idle PSS ${ratio('floor', 'pssMiB', 'other')}, without file pages ${ratio('floor', 'ownMiB', 'other')}`,
    );
  }
  for (const kind of WINDOWS) {
    const names = ['navigation', 'first-paint', ...MARKS];
    const steps = names
      .map((name) => {
        const values = results[`${mode}/${kind}`].map((r) => r.marks[name]).filter((v) => v !== undefined);
        return values.length ? `${name} ${spread(values).median.toFixed(3)}` : null;
      })
      .filter(Boolean);
    console.log(`${mode} ${kind} steps (median s after start): ${steps.join(', ')}`);
  }
}
