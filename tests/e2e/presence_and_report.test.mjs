// Discord presence and the manual diagnostic report through orvalis-cli, the
// way the page drives them: the fake Discord sees the exact frames of
// connect, playing, launcher and disconnect, and the fixture's web service
// receives the report whose guid the command answers.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { CLI, eventually, makeWorkDir, startFakeDiscord, startFixture } from './harness.mjs';

let work;
let fixture;
let env;

before(async () => {
  work = makeWorkDir('orvalis-presence');
  for (const dir of ['home', 'data', 'runtime']) mkdirSync(path.join(work, dir), { recursive: true });
  fixture = await startFixture({ args: ['--web-service'] });
  const endpoints = {
    web_service: fixture.url,
    diagnostics_game_metadata: fixture.url,
    diagnostics_fabric_meta: fixture.url,
    diagnostics_modrinth_cdn: fixture.url,
    diagnostics_modrinth_api: fixture.url,
  };
  writeFileSync(path.join(work, 'endpoints.json'), JSON.stringify(endpoints));
  env = {
    ...process.env,
    HOME: path.join(work, 'home'),
    XDG_DATA_HOME: path.join(work, 'data'),
    XDG_RUNTIME_DIR: path.join(work, 'runtime'),
    ORVALIS_ENDPOINTS_FILE: path.join(work, 'endpoints.json'),
  };
});

after(async () => {
  await fixture?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

function cli(...args) {
  return new Promise((resolve, reject) => {
    execFile(CLI, args, { env, cwd: work, timeout: 120_000 }, (error, stdout, stderr) => {
      if (error) reject(new Error(`orvalis-cli ${args.join(' ')} failed: ${stderr || stdout || error.message}`));
      else resolve(stdout.trim().split('\n').map((line) => JSON.parse(line)));
    });
  });
}

test('presence follows the game from the launcher to playing and back', async () => {
  const discord = await startFakeDiscord(path.join(work, 'runtime'));
  try {
    const answers = await cli(
      'run',
      'discord_connect', '{}',
      'discord_set_playing', '{"version":"1.21.4"}',
      'discord_set_launcher', '{}',
      'discord_disconnect', '{}',
    );
    assert.deepEqual(answers, [null, null, null, null]);
    await eventually('six frames', () => discord.frames.length >= 6);

    const [hello, launcher, playing, back, clear, close] = discord.frames;
    assert.deepEqual(hello, { connection: 1, op: 0, payload: { v: 1, client_id: hello.payload.client_id } });
    assert.match(hello.payload.client_id, /^\d{19}$/);
    const pid = launcher.payload.args.pid;
    const start = launcher.payload.args.activity.timestamps.start;
    assert.ok(Number.isInteger(pid) && pid > 0);
    assert.ok(Math.abs(start - Date.now() / 1000) < 600);
    const launcherActivity = {
      details: 'Browsing profiles',
      state: 'In the Launcher',
      timestamps: { start },
      assets: { large_image: 'logo', large_text: 'Orvalis' },
    };
    assert.deepEqual(launcher, {
      connection: 1,
      op: 1,
      payload: { cmd: 'SET_ACTIVITY', args: { pid, activity: launcherActivity }, nonce: '1' },
    });
    assert.deepEqual(playing.payload.args.activity, {
      details: 'Playing Minecraft 1.21.4',
      state: 'In Game',
      timestamps: playing.payload.args.activity.timestamps,
      assets: { large_image: 'logo', large_text: 'Orvalis', small_image: 'minecraft', small_text: 'Minecraft 1.21.4' },
    });
    assert.equal(playing.payload.nonce, '2');
    assert.equal(back.payload.args.activity.state, 'In the Launcher');
    assert.deepEqual(clear.payload, { cmd: 'SET_ACTIVITY', args: { pid }, nonce: '4' });
    assert.deepEqual(close, { connection: 1, op: 2, payload: {} });
  } finally {
    await discord.stop();
  }
});

test('presence commands answer null with Discord closed', async () => {
  const answers = await cli('run', 'discord_connect', '{}', 'discord_set_playing', '{"version":"1.21.4"}', 'discord_disconnect', '{}');
  assert.deepEqual(answers, [null, null, null]);
});

test('the diagnostic report reaches the web service under the guid it answers', async () => {
  const [guid] = await cli('invoke', 'send_test_exception', '{}');
  assert.match(guid, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  const reports = await (await fetch(`${fixture.url}/api/exceptions`)).json();
  const report = reports.find((r) => r.metadata?.report?.guid === guid);
  assert.ok(report, 'the report was posted');
  assert.equal(report.message, `[TEST_CLIENT_LOGIC ${guid}] Manual diagnostic report from Settings`);
  assert.deepEqual(Object.keys(report.metadata).sort(), ['hardware', 'java', 'logs', 'network', 'paths', 'report', 'security', 'user']);
  assert.equal(report.metadata.network.endpoints.length, 5);
});
