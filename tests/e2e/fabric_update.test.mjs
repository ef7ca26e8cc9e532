// The Fabric status and update of a profile through the command line, as
// the page would drive them, against the fixture's Fabric service and mod
// repository: get_fabric_status shows an old loader and an old Fabric API
// beside the newest ones, update_fabric_components replaces both with the
// exact sequence of events and answers the new status.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { invokeCli, makeWorkDir, startFixture } from './harness.mjs';

// The fake game under a real version name: Fabric API file names carry it.
const GAME = '1.21.1';
const LONG_MS = 120_000;

let fixture;
let work;
let env;

// Runs one command; its answer (parsed) and the events it printed.
const cli = (name, args) => invokeCli(name, args, { env, cwd: work, timeout: LONG_MS });

describe('Fabric status and update through orvalis-cli', () => {
  before(async () => {
    work = makeWorkDir('orvalis-fabric-update');
    const worldDir = path.join(work, 'world');
    const repoDir = path.join(work, 'repo');
    fixture = await startFixture({
      args: ['--game-world', worldDir, '--fake-game-version', GAME, '--fabric', '--mod-repository', repoDir, '--fabric-api'],
    });
    const endpoints = {
      ...JSON.parse(readFileSync(path.join(worldDir, 'endpoints.json'), 'utf8')),
      ...JSON.parse(readFileSync(path.join(repoDir, 'endpoints.json'), 'utf8')),
      web_service: fixture.url,
    };
    const endpointsFile = path.join(work, 'endpoints.json');
    writeFileSync(endpointsFile, JSON.stringify(endpoints));
    env = {
      PATH: process.env.PATH,
      LANG: 'C.UTF-8',
      HOME: path.join(work, 'home'),
      XDG_DATA_HOME: path.join(work, 'data'),
      ORVALIS_ENDPOINTS_FILE: endpointsFile,
    };
    assert.equal((await cli('download_version', { versionId: GAME })).answer, null);
    await cli('create_profile', { name: 'Fab', accountId: '', version: GAME, modLoader: 'fabric' });
    // An older loader and Fabric API than the services offer.
    const game = path.join(env.HOME, '.orvalis');
    const oldLoader = path.join(game, 'versions', `fabric-loader-0.16.8-${GAME}`);
    mkdirSync(oldLoader, { recursive: true });
    writeFileSync(path.join(oldLoader, `fabric-loader-0.16.8-${GAME}.json`), '{}');
    const mods = path.join(game, 'profiles', 'Fab', 'mods');
    mkdirSync(mods, { recursive: true });
    writeFileSync(path.join(mods, `fabric-api-0.100.0+${GAME}.jar`), 'old api');
    writeFileSync(path.join(mods, `fabric-api-0.92.2+${GAME}.jar.disabled`), 'kept');
  });

  after(async () => {
    await fixture?.stop();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  test('get_fabric_status shows both updates', async () => {
    const { answer, events } = await cli('get_fabric_status', { profileId: 'Fab' });
    assert.deepEqual(events, []);
    assert.deepEqual(answer, {
      minecraft_version: GAME,
      current_loader_version: '0.16.8',
      latest_loader_version: '0.16.9',
      current_api_version: `0.100.0+${GAME}`,
      latest_api_version: `0.102.0+${GAME}`,
      loader_update_available: true,
      api_update_available: true,
      error: null,
    });
  });

  test('update_fabric_components performs both with the exact event sequence', async () => {
    const { answer, events } = await cli('update_fabric_components', { profileId: 'Fab' });
    const trail = events.map((e) =>
      e.event === 'fabric-update-progress' ? `${e.event}:${e.payload.phase}` : `${e.event}:${e.payload.current}`,
    );
    assert.equal(trail[0], 'fabric-update-progress:updating_loader');
    assert.deepEqual(trail.slice(-3), [
      'mod-install-progress:100',
      'fabric-update-progress:updating_api',
      'fabric-update-progress:complete',
    ]);
    for (const step of trail.slice(1, -3)) assert.match(step, /^mod-install-progress:\d+$/);
    assert.deepEqual(
      events.filter((e) => e.event === 'fabric-update-progress').map((e) => e.payload),
      [
        { message: 'Updating Fabric loader...', phase: 'updating_loader' },
        { message: 'Updating Fabric API...', phase: 'updating_api' },
        { message: 'Fabric update complete', phase: 'complete' },
      ],
    );
    assert.equal(answer.current_loader_version, '0.16.9');
    assert.equal(answer.current_api_version, `0.102.0+${GAME}`);
    assert.equal(answer.loader_update_available, false);
    assert.equal(answer.api_update_available, false);

    const game = path.join(env.HOME, '.orvalis');
    assert.ok(!existsSync(path.join(game, 'versions', `fabric-loader-0.16.8-${GAME}`)));
    assert.ok(existsSync(path.join(game, 'versions', `fabric-loader-0.16.9-${GAME}`, `fabric-loader-0.16.9-${GAME}.json`)));
    const mods = path.join(game, 'profiles', 'Fab', 'mods');
    assert.deepEqual(readdirSync(mods).sort(), [
      '.orvalis-placed.json',
      `fabric-api-0.102.0+${GAME}.jar`,
      `fabric-api-0.92.2+${GAME}.jar.disabled`,
    ]);
    // The new Fabric API is recorded as the launcher's own, so a later
    // preset change deletes it rather than setting it aside.
    const placed = JSON.parse(readFileSync(path.join(mods, '.orvalis-placed.json'), 'utf8')).placed;
    assert.deepEqual(placed.map((p) => p.filename), [`fabric-api-0.102.0+${GAME}.jar`]);
  });
});
