// Forge 1.8.9 and NeoForge through the command line, as the page would drive
// them, against the fixture's loader world: install_forge answers the
// version id after its whole progress sequence, a Forge profile joins a
// server with the legacy arguments, install_neoforge runs the fake NeoForge
// installer for real, a NeoForge profile launches with its module option and
// patched game version, and an installer with the wrong digest runs nothing.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { eventually, invokeCli, makeWorkDir, startFixture } from './harness.mjs';

const FORGE_ID = '1.8.9-forge1.8.9-11.15.1.2318-1.8.9';
const NEOFORGE_ID = '1.21.1-neoforge21.1.233';
const LONG_MS = 120_000;

let fixture;
let work;
let env;
let java;

// Runs one command; its answer (parsed), whether it succeeded and the events it printed.
const cli = (name, args, extraEnv = {}) =>
  invokeCli(name, args, { env: { ...env, ...extraEnv }, cwd: work, timeout: LONG_MS, allowFailure: true });

// Launches a profile and waits for the record the fake game writes.
async function play(profileId, version, modLoader, extra = {}) {
  rmSync(env.FAKEGAME_RECORD, { force: true });
  const launched = await cli('launch_game', {
    profileId,
    version,
    javaPath: java,
    memory: 512,
    modLoader,
    partners: [],
    ...extra,
  });
  assert.equal(launched.answer, null);
  assert.deepEqual(launched.events, [], 'the silent reinstall reports nothing');
  return eventually(
    'the fake game to write its record',
    () => (existsSync(env.FAKEGAME_RECORD) ? JSON.parse(readFileSync(env.FAKEGAME_RECORD, 'utf8')) : null),
    LONG_MS,
  );
}

const after_ = (list, name) => list[list.indexOf(name) + 1];

describe('Forge and NeoForge through orvalis-cli', () => {
  before(async () => {
    work = makeWorkDir('orvalis-forge');
    const worldDir = path.join(work, 'world');
    fixture = await startFixture({ args: ['--game-world', worldDir, '--loaders'] });
    const endpoints = JSON.parse(readFileSync(path.join(worldDir, 'endpoints.json'), 'utf8'));
    endpoints.web_service = fixture.url;
    const endpointsFile = path.join(work, 'endpoints.json');
    writeFileSync(endpointsFile, JSON.stringify(endpoints));
    mkdirSync(path.join(work, 'tmp'));
    env = {
      PATH: process.env.PATH,
      LANG: 'C.UTF-8',
      HOME: path.join(work, 'home'),
      XDG_DATA_HOME: path.join(work, 'data'),
      TMPDIR: path.join(work, 'tmp'),
      ORVALIS_ENDPOINTS_FILE: endpointsFile,
      FAKEGAME_RECORD: path.join(work, 'record.json'),
    };
    java = execFileSync('sh', ['-c', 'readlink -f "$(command -v java)"'], { encoding: 'utf8' }).trim();
    const account = (await cli('add_account', { accountType: 'OFFLINE', username: 'Tester' })).answer;
    await cli('set_active_account', { accountId: account.id });
  });

  after(async () => {
    await fixture?.stop();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  test('install_forge answers the version id after the whole progress sequence', async () => {
    const { answer, events } = await cli('install_forge', { minecraftVersion: '1.8.9' });
    assert.equal(answer, FORGE_ID);
    assert.ok(events.every((e) => e.event === 'mod-install-progress'));
    const reports = events.map((e) => e.payload);
    assert.deepEqual(reports.slice(0, 3), [
      { status: 'Downloading Forge installer...', current: 0, total: 100, item: 'forge-installer' },
      { status: 'Extracting Forge version data...', current: 30, total: 100, item: 'install_profile.json' },
      { status: 'Downloading Forge libraries...', current: 50, total: 100, item: 'libraries' },
    ]);
    // Finished libraries may be reported in between, as the timing gives.
    for (const report of reports.slice(3, -2)) assert.match(report.status, /^Downloading libraries \(\d\/4\)$/);
    assert.deepEqual(reports.slice(-2), [
      { status: 'Downloading libraries (4/4)', current: 90, total: 100, item: 'Complete' },
      { status: 'Forge installed successfully!', current: 100, total: 100, item: 'complete' },
    ]);
  });

  test('a Forge profile joins a server with the legacy arguments', async () => {
    await cli('create_profile', { name: 'Legacy', accountId: '', version: '1.8.9', modLoader: 'forge' });
    rmSync(path.join(env.HOME, '.orvalis', 'versions', FORGE_ID), { recursive: true, force: true });
    const record = await play('Legacy', '1.8.9', 'forge', { serverAddress: 'partner.example.net', serverPort: 25570 });
    assert.equal(after_(record.args, '--version'), FORGE_ID);
    assert.equal(after_(record.args, '--tweakClass'), 'net.minecraftforge.fml.common.launcher.FMLTweaker');
    assert.equal(after_(record.args, '--server'), 'partner.example.net');
    assert.equal(after_(record.args, '--port'), '25570');
    assert.ok(!record.args.includes('--quickPlayMultiplayer'));
  });

  test('install_neoforge runs the installer for real and the profile launches', async () => {
    const { answer, events } = await cli('install_neoforge', { minecraftVersion: '1.21.1' });
    assert.equal(answer, NEOFORGE_ID);
    assert.deepEqual(
      events.map((e) => [e.payload.current, e.payload.item]),
      [
        [0, 'neoforge-installer'],
        [20, 'installer'],
        [50, 'version-json'],
        [70, 'libraries'],
        [100, 'complete'],
      ],
    );
    assert.deepEqual(readdirSync(env.TMPDIR), [], 'the scratch directory is gone');
    await cli('create_profile', { name: 'Modern', accountId: '', version: '1.21.1', modLoader: 'neoforge' });
    const record = await play('Modern', '1.21.1', 'neoforge');
    assert.equal(after_(record.args, '--fml.mcVersion'), '1.21.1');
    assert.ok(
      record.jvmArgs.includes('--add-modules=jdk.crypto.ec') || after_(record.jvmArgs, '--add-modules') === 'jdk.crypto.ec',
      JSON.stringify(record.jvmArgs),
    );
  });

  test('a NeoForge installer with the wrong digest runs nothing', async () => {
    const endpoints = JSON.parse(readFileSync(env.ORVALIS_ENDPOINTS_FILE, 'utf8'));
    endpoints['neoforge_installer_sha256_21.4.157'] = '0'.repeat(64);
    const tampered = path.join(work, 'tampered.json');
    writeFileSync(tampered, JSON.stringify(endpoints));
    const { ok, answer } = await cli('install_neoforge', { minecraftVersion: '1.21.4' }, { ORVALIS_ENDPOINTS_FILE: tampered });
    assert.equal(ok, false);
    assert.match(answer, /Failed to verify NeoForge installer 21\.4\.157: it does not match its trusted SHA-256 from the neoforge_installer_sha256_21\.4\.157 setting/);
    assert.deepEqual(readdirSync(env.TMPDIR), []);
    assert.ok(!existsSync(path.join(env.HOME, '.orvalis', 'versions', '1.21.4-neoforge21.4.157')));
  });
});
