// Repository mods through the command line, as the mod manager drives them:
// install_custom_mod against the fixture's mod repository installs a mod
// after its required dependency and records both in mods.json; asked again
// it answers from the list without a request; install_manual_mod copies a
// local JAR under a name made from its file name; and a new process finds
// the version lists in the response cache file instead of asking again.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { CLI, startModRepositoryHome } from './harness.mjs';

const LONG_MS = 60_000;
const KEYS = ['slug', 'name', 'filename', 'version', 'modrinth_id', 'icon_url', 'file_size', 'is_manual', 'installed_at'];

let fixture;
let work;
let env;

function cli(name, args) {
  return new Promise((resolve, reject) => {
    execFile(CLI, ['invoke', name, JSON.stringify(args)], { env, cwd: work, timeout: LONG_MS }, (error, stdout, stderr) => {
      if (error) {
        reject(new Error(`orvalis-cli invoke ${name} failed: ${stderr || stdout || error.message}`));
        return;
      }
      const events = stderr
        .split('\n')
        .filter((line) => line.startsWith('{"event"'))
        .map((line) => JSON.parse(line).payload);
      resolve({ answer: JSON.parse(stdout), events });
    });
  });
}

async function requestedPaths() {
  const response = await fetch(`${fixture.url}/modrinth/_requests`);
  return response.json();
}

const profileDir = (id) => path.join(work, 'home', '.orvalis', 'profiles', id);

describe('repository mods through orvalis-cli', () => {
  before(async () => {
    ({ work, fixture, env } = await startModRepositoryHome('orvalis-mods'));
  });

  after(async () => {
    await fixture?.stop();
  });

  test('a mod installs after its required dependency and both are recorded', async () => {
    const { answer, events } = await cli('install_custom_mod', {
      profileId: 'Survival', slug: 'core-lib', minecraftVersion: '1.21.1', installDependencies: true,
    });
    assert.equal(answer.success, true);
    assert.equal(answer.error, null);
    assert.deepEqual(answer.dependencies_installed, ['Version 0.92.0']);
    assert.deepEqual(events.map((e) => [e.status, e.current, e.total, e.item]), [
      ['Fetching core-lib...', 0, 100, 'core-lib'],
      ['Installing dependency: base-api...', 10, 100, 'base-api'],
      ['Installing core-lib...', 50, 100, 'core-lib'],
      ['Complete!', 100, 100, 'core-lib'],
    ]);

    const text = readFileSync(path.join(profileDir('Survival'), 'mods.json'), 'utf8');
    const list = JSON.parse(text);
    // Two-space pretty form, keys in record order, no final line feed.
    assert.equal(text, JSON.stringify(list, null, 2));
    assert.deepEqual(list.custom_mods.map((m) => Object.keys(m)), [KEYS, KEYS]);
    assert.deepEqual(list.custom_mods.map((m) => [m.slug, m.filename, m.version, m.modrinth_id, m.file_size, m.is_manual]), [
      ['base-api', 'base-api-0.92.0.jar', '0.92.0', 'P-base', 4096, false],
      ['core-lib', 'core-lib-3.0.1.jar', '3.0.1', 'P-core', 4096, false],
    ]);
    assert.deepEqual(list.custom_mods[1], answer.mod_info);
    assert.match(list.custom_mods[0].installed_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00$/);
    assert.deepEqual(readdirSync(path.join(profileDir('Survival'), 'mods')).sort(), ['base-api-0.92.0.jar', 'core-lib-3.0.1.jar']);
  });

  test('asked again, the tracked mod is answered without a request', async () => {
    const before = (await requestedPaths()).length;
    const text = readFileSync(path.join(profileDir('Survival'), 'mods.json'), 'utf8');
    const { answer } = await cli('install_custom_mod', {
      profileId: 'Survival', slug: 'core-lib', minecraftVersion: '1.21.1', installDependencies: false,
    });
    assert.deepEqual(answer, { success: true, mod_info: null, dependencies_installed: [], error: 'Mod is already installed' });
    assert.equal((await requestedPaths()).length, before);
    assert.equal(readFileSync(path.join(profileDir('Survival'), 'mods.json'), 'utf8'), text);
  });

  test('a new process takes the version lists from the cache file', async () => {
    const listings = (paths) => paths.filter((p) => p.endsWith('/version')).length;
    const before = listings(await requestedPaths());
    const { answer } = await cli('install_custom_mod', {
      profileId: 'Second', slug: 'core-lib', minecraftVersion: '1.21.1', installDependencies: true,
    });
    assert.equal(answer.success, true);
    assert.equal(listings(await requestedPaths()), before);
  });

  test('a local JAR is copied and recorded under a name made from its file name', async () => {
    const source = path.join(work, 'Sodium-Extra-0.5.1.jar');
    writeFileSync(source, Buffer.alloc(1500, 7));
    const { answer } = await cli('install_manual_mod', { profileId: 'Survival', sourcePath: source });
    assert.deepEqual(Object.keys(answer), KEYS);
    assert.equal(answer.slug, 'sodium-extra');
    assert.equal(answer.name, 'Sodium-Extra');
    assert.equal(answer.version, 'manual');
    assert.equal(answer.file_size, 1500);
    assert.equal(answer.is_manual, true);
    assert.deepEqual(readFileSync(path.join(profileDir('Survival'), 'mods', 'Sodium-Extra-0.5.1.jar')), readFileSync(source));
    const list = JSON.parse(readFileSync(path.join(profileDir('Survival'), 'mods.json'), 'utf8'));
    assert.deepEqual(list.custom_mods.map((m) => m.slug), ['base-api', 'core-lib', 'sodium-extra']);
  });
});
