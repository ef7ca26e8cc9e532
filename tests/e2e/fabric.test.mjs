// Fabric through the command line, as the page would drive it: install_fabric
// against the fixture's Fabric service answers the version id and reports
// its progress, and a Fabric profile whose loader version was deleted gets
// it back during launch_game and runs the fake loader, which starts the fake
// game on this machine's JVM.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { eventually, invokeCli, makeWorkDir, startFixture } from './harness.mjs';

const GAME = 'fake-1.0';
const ID = 'fabric-loader-0.16.9-fake-1.0';
const LONG_MS = 120_000;

let fixture;
let work;
let env;

// Runs one command; its answer (parsed) and the events it printed.
const cli = (name, args) => invokeCli(name, args, { env, cwd: work, timeout: LONG_MS });

describe('Fabric through orvalis-cli', () => {
  before(async () => {
    work = makeWorkDir('orvalis-fabric');
    const worldDir = path.join(work, 'world');
    fixture = await startFixture({ args: ['--game-world', worldDir, '--fabric'] });
    const endpoints = JSON.parse(readFileSync(path.join(worldDir, 'endpoints.json'), 'utf8'));
    endpoints.web_service = fixture.url;
    const endpointsFile = path.join(work, 'endpoints.json');
    writeFileSync(endpointsFile, JSON.stringify(endpoints));
    env = {
      PATH: process.env.PATH,
      LANG: 'C.UTF-8',
      HOME: path.join(work, 'home'),
      XDG_DATA_HOME: path.join(work, 'data'),
      ORVALIS_ENDPOINTS_FILE: endpointsFile,
      FAKEGAME_RECORD: path.join(work, 'record.json'),
    };
    assert.equal((await cli('download_version', { versionId: GAME })).answer, null);
  });

  after(async () => {
    await fixture?.stop();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  test('install_fabric answers the version id after the whole progress sequence', async () => {
    const { answer, events } = await cli('install_fabric', { minecraftVersion: GAME });
    assert.equal(answer, ID);
    assert.ok(events.every((e) => e.event === 'mod-install-progress'));
    const reports = events.map((e) => e.payload);
    assert.deepEqual(reports.slice(0, 3), [
      { status: 'Fetching Fabric loader info...', current: 0, total: 100, item: 'fabric-loader' },
      { status: 'Downloading Fabric profile...', current: 20, total: 100, item: ID },
      { status: 'Downloading Fabric libraries...', current: 40, total: 100, item: 'libraries' },
    ]);
    // Finished libraries may be reported in between, as the timing gives.
    for (const report of reports.slice(3, -2)) assert.match(report.status, /^Downloading libraries \(\d\/2\)$/);
    assert.deepEqual(reports.slice(-2), [
      { status: 'Downloading libraries (2/2)', current: 80, total: 100, item: 'Complete' },
      { status: 'Fabric installed successfully!', current: 100, total: 100, item: 'complete' },
    ]);
    const version = path.join(env.HOME, '.orvalis', 'versions', ID);
    assert.ok(existsSync(path.join(version, `${ID}.json`)));
    assert.ok(existsSync(path.join(version, `${ID}.jar`)));
  });

  test('a Fabric profile whose loader version was deleted reinstalls it and runs the loader', async () => {
    const account = (await cli('add_account', { accountType: 'OFFLINE', username: 'Tester' })).answer;
    await cli('set_active_account', { accountId: account.id });
    await cli('create_profile', { name: 'Fabric', accountId: '', version: GAME, modLoader: 'fabric' });
    rmSync(path.join(env.HOME, '.orvalis', 'versions', ID), { recursive: true, force: true });

    const java = execFileSync('sh', ['-c', 'readlink -f "$(command -v java)"'], { encoding: 'utf8' }).trim();
    const launched = await cli('launch_game', {
      profileId: 'Fabric',
      version: GAME,
      javaPath: java,
      memory: 512,
      modLoader: 'fabric',
      partners: [],
    });
    assert.equal(launched.answer, null);
    assert.deepEqual(launched.events, [], 'the silent reinstall reports nothing');

    const record = await eventually(
      'the fake game to write its record',
      () => (existsSync(env.FAKEGAME_RECORD) ? JSON.parse(readFileSync(env.FAKEGAME_RECORD, 'utf8')) : null),
      LONG_MS,
    );
    assert.equal(record.properties['fakeloader.main'], 'net.fabricmc.loader.impl.launch.knot.KnotClient');
    assert.equal(record.args[record.args.indexOf('--version') + 1], ID);
    assert.ok(existsSync(path.join(env.HOME, '.orvalis', 'versions', ID, `${ID}.json`)));
  });
});
