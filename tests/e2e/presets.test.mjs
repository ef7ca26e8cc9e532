// Mod search, dependency and compatibility queries, preset installs and the
// HUD mod through the command line against the fixture's mod repository and
// HUD builds; the preset table through the real window's bridge.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { invokeCli, startLauncher, startModRepositoryHome } from './harness.mjs';

const LONG_MS = 120_000;

let fixture;
let work;
let env;

// Runs one command; its answer and the payloads of the events it printed.
async function cli(name, args = {}) {
  const { answer, events } = await invokeCli(name, args, { env, cwd: work, timeout: LONG_MS });
  return { answer, events: events.map((event) => event.payload) };
}

const get = async (route) => (await fetch(`${fixture.url}${route}`)).json();
const md5 = (bytes) => createHash('md5').update(bytes).digest('hex');
const modsDir = (id) => path.join(work, 'home', '.orvalis', 'profiles', id, 'mods');
const fileRequests = async () => (await get('/modrinth/_requests')).filter((p) => p.startsWith('/modrinth/files/')).length;

function writeProfiles(profiles) {
  const dir = path.join(work, 'data', 'Orvalis');
  mkdirSync(dir, { recursive: true });
  writeFileSync(path.join(dir, 'profiles.json'), JSON.stringify({ profiles, selectedProfile: null }, null, 2));
}

describe('mod queries, presets and the HUD mod through orvalis-cli', () => {
  before(async () => {
    ({ work, fixture, env } = await startModRepositoryHome('orvalis-presets'));
  });

  after(async () => {
    await fixture?.stop();
  });

  test('search sends the exact query and marks compatible hits', async () => {
    const { answer } = await cli('search_modrinth_mods', { query: 'sodium & co', minecraftVersion: '1.21.4', limit: 250 });
    const searches = await get('/modrinth/_searches');
    assert.deepEqual(searches.at(-1), {
      query: 'sodium & co',
      facets: '[["project_type:mod"],["categories:fabric"],["versions:1.21.4"]]',
      limit: '100',
      offset: '0',
      index: 'downloads',
    });
    assert.deepEqual(answer, []);
    const { answer: hits } = await cli('search_modrinth_mods', { query: 'sodium', minecraftVersion: '1.21.4', loader: 'vanilla' });
    assert.deepEqual(hits.map((h) => [h.slug, h.is_compatible, h.compatible_version]), [
      ['sodium', true, null],
      ['sodium-core', true, null],
    ]);
    assert.equal((await get('/modrinth/_searches')).at(-1).facets, '[["project_type:mod"],["versions:1.21.4"]]');
  });

  test('dependencies are listed with names and whether the profile has them', async () => {
    mkdirSync(modsDir('Deps'), { recursive: true });
    writeFileSync(path.join(modsDir('Deps'), 'Core_Lib-3.0.jar'), 'jar');
    const { answer } = await cli('get_mod_dependencies', { slug: 'trail-maps', minecraftVersion: '1.21.1', profileId: 'Deps' });
    assert.deepEqual(answer, [
      { slug: 'core-lib', name: 'Core Lib', is_required: true, is_already_installed: true },
      { slug: 'extra-hud', name: 'Extra HUD', is_required: false, is_already_installed: false },
    ]);
  });

  test('a preset installs its mods over passes, the HUD build and the skin-loader set-up; again it downloads nothing', async () => {
    await cli('set_skins_enabled', { enabled: false });
    const { answer, events } = await cli('install_mod_preset', {
      profileId: 'Survival', presetId: 'performance', minecraftVersion: '1.21.4', modLoader: 'fabric',
    });
    assert.deepEqual(answer.installed, [
      'fabric-api', 'sodium', 'lithium', 'ferrite-core', 'krypton', 'customskinloader', 'sodium-core', 'render-base', 'orvalis-hud',
    ]);
    assert.deepEqual(answer.skipped, [{ name: 'lazydfu', reason: 'Not available for Minecraft 1.21.4' }]);
    assert.ok(events.some((e) => e.status === 'Dependency: sodium-core...'));
    assert.deepEqual(events.at(-1), { status: 'Installed 9 mods', current: 100, total: 100, item: 'complete' });
    const files = readdirSync(modsDir('Survival')).sort();
    // Skins are off: the skin loader's JAR is disabled.
    assert.ok(files.includes('customskinloader-1.0.0.jar.disabled'), files.join(', '));
    assert.ok(files.includes('orvalis-hud-1.21.4-latest.jar'));

    const downloads = await fileRequests();
    const { answer: again } = await cli('install_mod_preset', {
      profileId: 'Survival', presetId: 'performance', minecraftVersion: '1.21.4', modLoader: 'fabric',
    });
    assert.deepEqual(again.installed, answer.installed);
    assert.equal(await fileRequests(), downloads);
  });

  test('the HUD sync updates exactly the eligible profiles and checks the published MD5', async () => {
    writeProfiles([
      { id: 'Survival', name: 'Survival', version: '1.21.4', modLoader: 'fabric' },
      { id: 'Plain', name: 'Plain', version: '1.21.4', modLoader: 'vanilla' },
      { id: 'Neo', name: 'Neo', version: '1.21.4', modLoader: 'neoforge' },
    ]);
    const { answer: first } = await cli('sync_hud_mods');
    assert.equal(first.results.length, 5);
    // Survival got its copy from the preset already.
    assert.equal(first.total_profiles_updated, 0);

    await fetch(`${fixture.url}/orvalis-hud/_switch?build=1.21.4&mode=fresh`, { method: 'POST' });
    const { answer: fresh } = await cli('sync_hud_mods');
    const build = fresh.results.find((r) => r.version === '1.21.4');
    assert.deepEqual(build, { version: '1.21.4', updated: true, profiles_updated: ['Survival'], error: null });
    const served = Buffer.from(await (await fetch(`${env.ORVALIS_FILES_URL}/orvalis-hud-1.21.4-latest.jar`)).arrayBuffer());
    const copy = readFileSync(path.join(modsDir('Survival'), 'orvalis-hud-1.21.4-latest.jar'));
    assert.equal(md5(copy), md5(served));
    assert.ok(!existsSync(path.join(modsDir('Plain'), 'orvalis-hud-1.21.4-latest.jar')));
    assert.ok(!existsSync(path.join(modsDir('Neo'), 'orvalis-hud-1.21.4-latest.jar')));

    await fetch(`${fixture.url}/orvalis-hud/_switch?build=1.21.4&mode=fresh`, { method: 'POST' });
    await fetch(`${fixture.url}/orvalis-hud/_switch?build=1.21.4&mode=wrong-md5`, { method: 'POST' });
    const { answer: wrong } = await cli('sync_hud_mods');
    const broken = wrong.results.find((r) => r.version === '1.21.4');
    assert.match(broken.error, /^Downloaded file hash mismatch: [0-9a-f]{32} != 0{32}$/);
    assert.deepEqual(broken.profiles_updated, []);
    // The profile keeps the build it had.
    assert.deepEqual(readFileSync(path.join(modsDir('Survival'), 'orvalis-hud-1.21.4-latest.jar')), copy);
  });

  test('a second compatibility query is answered from the cache', async () => {
    const projectReads = async () => (await get('/modrinth/_requests')).filter((p) => /^\/modrinth\/v2\/project\/[^/]+$/.test(p)).length;
    const before = await projectReads();
    const { answer } = await cli('get_mod_compatibility');
    assert.equal(answer.sodium.name, 'Sodium');
    assert.equal(answer.sodium.supports_fabric, true);
    const afterFirst = await projectReads();
    assert.equal(afterFirst - before, 12);
    const { answer: again } = await cli('get_mod_compatibility');
    assert.deepEqual(again, answer);
    assert.equal(await projectReads(), afterFirst);
  });
});

describe('the preset table in the window', () => {
  test('reaches the page byte for byte, emoji included', async () => {
    const app = await startLauncher({
      seed: async ({ cli: seedCli }) => {
        const settings = await seedCli('get_settings');
        await seedCli('save_settings', { settings: { ...settings, javaSetupComplete: true, useSystemJava: true } });
      },
    });
    try {
      const answer = await app.invoke('get_presets');
      assert.equal(answer.ok, true);
      const presets = answer.value;
      assert.deepEqual(presets.map((p) => p.id), ['performance', 'performance-plus', 'visual', 'lite', 'neo-performance']);
      assert.deepEqual(presets.map((p) => [...p.icon].map((c) => c.codePointAt(0).toString(16))), [
        ['26a1'], ['1f680'], ['2728'], ['1fab6'], ['26a1'],
      ]);
      assert.equal(presets[3].icon.length, 2, 'a surrogate pair in the page');
      assert.deepEqual(Object.keys(presets[0]), ['id', 'name', 'description', 'icon', 'mod_slugs', 'recommended']);
      assert.equal(presets[4].description, 'Performance boosts for NeoForge (no HUD support)');
    } finally {
      await app.stop();
    }
  });
});
