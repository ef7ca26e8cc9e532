// bench/startup: how long the launcher's window takes to show Home, and what
// it costs while it sits idle, against a bare web-engine window of the same
// size showing a static page (bench_bare_window), in the same run.
//
//   node bench/startup/startup.mjs [--build DIR] [--rounds N] [--idle SECONDS] [--cpu-window SECONDS]
//
// Each round starts both windows one after the other (the order alternates)
// through the end-to-end harness: a throw-away home, offscreen, DevTools on
// a loopback port, every service of the launcher pointed at a port where
// nothing listens. The launcher's home is a returning user's (an account,
// the system's Java, one profile), so it opens on Home. Measured per window:
//   - Home drawn: from just before the process is started to the page's
//     "home-drawn" performance mark (its first frame showing Home), read as
//     wall-clock time through DevTools;
//   - idle PSS: after --idle seconds (30) with DevTools disconnected, the
//     summed PSS of the window's process and every process under it (the
//     web engine's);
//   - idle CPU: CPU time of those processes over the next --cpu-window
//     seconds (10), as a share of one core.
// Prints min/median/max of each and the ratios launcher / bare window.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { parseArgs } from 'node:util';

const ROOT = path.resolve(import.meta.dirname, '..', '..');
const { values: options } = parseArgs({
  options: {
    build: { type: 'string', default: 'build' },
    rounds: { type: 'string', default: '5' },
    idle: { type: 'string', default: '30' },
    'cpu-window': { type: 'string', default: '10' },
  },
});
const BUILD = path.resolve(ROOT, options.build);
process.env.ORVALIS_E2E_BUILD_DIR = BUILD;
const { startLauncher, eventually, LAUNCHER } = await import(path.join(ROOT, 'tests', 'e2e', 'harness.mjs'));
const BARE_WINDOW = path.join(BUILD, 'bench', 'startup', 'bench_bare_window');
const ROUNDS = Number(options.rounds);
const IDLE_MS = Number(options.idle) * 1000;
const CPU_WINDOW_MS = Number(options['cpu-window']) * 1000;
const CLOCK_TICKS = 100; // USER_HZ on Linux
const HOME_DRAWN = 'home-drawn';
// The launcher page's marks on its way to Home, in order (the bare page has
// only its "home-drawn").
const LAUNCHER_MARKS = ['page-entry', 'update-gate-open', 'java-gate-passed', 'shell-mounted', HOME_DRAWN];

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

async function measure(kind) {
  let started = 0;
  const app = await startLauncher({
    launcher: kind === 'launcher' ? LAUNCHER : BARE_WINDOW,
    // A returning user: an offline account, the system's Java already
    // chosen (no first-run runtime download) and one profile. Run last
    // before the process is started.
    seed: async ({ cli }) => {
      if (kind === 'launcher') {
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
      }
      started = Date.now();
    },
  });
  try {
    const drawnAt = await eventually(
      'the home-drawn mark',
      () =>
        app.page.evaluate((name) => {
          const mark = performance.getEntriesByName(name)[0];
          return mark ? performance.timeOrigin + mark.startTime : null;
        }, HOME_DRAWN),
      60_000,
    );
    const homeSeconds = (drawnAt - started) / 1000;
    // Every mark as seconds since the process was started.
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
    }, LAUNCHER_MARKS);
    for (const name of Object.keys(marks)) marks[name] = (marks[name] - started) / 1000;
    // Idle with nobody attached: DevTools would keep the page busy.
    await app.browser.close();
    await delay(IDLE_MS);
    const pids = processTree(app.pid);
    const pss = pssKiB(pids);
    const before = cpuTicks(pids);
    const from = Date.now();
    await delay(CPU_WINDOW_MS);
    const after = cpuTicks(pids);
    const seconds = (Date.now() - from) / 1000;
    let ticks = 0;
    for (const [pid, value] of after) ticks += value - (before.get(pid) ?? value);
    const cpuPercent = (100 * ticks) / CLOCK_TICKS / seconds;
    return { homeSeconds, marks, pssMiB: pss.total / 1024, ownMiB: pss.own / 1024, cpuPercent, processes: pids.length };
  } finally {
    await app.stop();
  }
}

function spread(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const n = sorted.length;
  const median = n % 2 ? sorted[(n - 1) / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  return { min: sorted[0], median, max: sorted[n - 1] };
}

const show = (s, digits, unit) =>
  `${s.min.toFixed(digits)}/${s.median.toFixed(digits)}/${s.max.toFixed(digits)}${unit}`;

const results = { launcher: [], bare: [] };
console.log(`rounds ${ROUNDS}, idle ${IDLE_MS / 1000} s, CPU window ${CPU_WINDOW_MS / 1000} s, load ${readText('/proc/loadavg')?.trim()}`);
for (let round = 0; round < ROUNDS; ++round) {
  const order = round % 2 === 0 ? ['launcher', 'bare'] : ['bare', 'launcher'];
  for (const kind of order) {
    const r = await measure(kind);
    results[kind].push(r);
    console.log(
      `round ${round + 1} ${kind}: Home drawn ${r.homeSeconds.toFixed(3)} s, idle PSS ${r.pssMiB.toFixed(1)} MiB ` +
        `(${r.ownMiB.toFixed(1)} MiB without file pages) ` +
        `(${r.processes} processes), idle CPU ${r.cpuPercent.toFixed(2)} %, load ${readText('/proc/loadavg')?.split(' ')[0]}`,
    );
  }
}

console.log(`\nmin/median/max over ${ROUNDS} rounds`);
for (const kind of ['launcher', 'bare']) {
  const rs = results[kind];
  console.log(
    `${kind}: Home drawn ${show(spread(rs.map((r) => r.homeSeconds)), 3, ' s')}, ` +
      `idle PSS ${show(spread(rs.map((r) => r.pssMiB)), 1, ' MiB')}, ` +
      `without file pages ${show(spread(rs.map((r) => r.ownMiB)), 1, ' MiB')}, ` +
      `idle CPU ${show(spread(rs.map((r) => r.cpuPercent)), 2, ' %')}`,
  );
}
const ratios = (field) => results.launcher.map((r, i) => r[field] / results.bare[i][field]);
console.log(`ratio (launcher / bare) Home drawn: ${show(spread(ratios('homeSeconds')), 2, '')}`);
console.log(`ratio (launcher / bare) idle PSS: ${show(spread(ratios('pssMiB')), 2, '')}`);
console.log(`ratio (launcher / bare) idle PSS without file pages: ${show(spread(ratios('ownMiB')), 2, '')}`);
console.log(`launcher idle CPU (% of one core): ${show(spread(results.launcher.map((r) => r.cpuPercent)), 2, '')}`);
// Where the launcher's time goes: each step's median, in seconds after the
// process was started.
for (const kind of ['launcher', 'bare']) {
  const names = ['navigation', 'first-paint', ...(kind === 'launcher' ? LAUNCHER_MARKS : [HOME_DRAWN])];
  const steps = names
    .map((name) => {
      const values = results[kind].map((r) => r.marks[name]).filter((v) => v !== undefined);
      return values.length ? `${name} ${spread(values).median.toFixed(3)}` : null;
    })
    .filter(Boolean);
  console.log(`${kind} steps (median s after start): ${steps.join(', ')}`);
}
