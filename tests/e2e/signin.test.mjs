// A Microsoft sign-in in the real launcher against the fixture's sign-in
// services: the page's bridge asks for the authorization request, the
// "Microsoft Login" window loads the fixture's account service, is sent to
// the desktop redirect and closes, and the chain runs to the game profile.
// The account is stored with its tokens in a real Secret Service (a private
// D-Bus session with its own keyring) and renewed with its refresh token.
import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  eventually,
  expectShown,
  launcherWithKeyring,
  makeWorkDir,
  screenshotPath,
  startFixture,
  startLauncher,
} from './harness.mjs';

const SIGN_IN_WAIT_MS = 60_000;

async function ok(app, name, args = {}, timeout) {
  const answer = await app.invoke(name, args, timeout);
  assert.ok(answer.ok, `${name} failed: ${JSON.stringify(answer.value)}`);
  return answer.value;
}

// Xbox Live to the game profile, as the page runs it after a token grant.
async function gameSession(app, microsoftAccessToken) {
  const xbl = await ok(app, 'authenticate_xbox_live', { accessToken: microsoftAccessToken });
  const xsts = await ok(app, 'authenticate_xsts', { xblToken: xbl.Token });
  const userHash = xsts.DisplayClaims.xui[0].uhs;
  const game = await ok(app, 'authenticate_minecraft', { xstsToken: xsts.Token, userHash });
  const profile = await ok(app, 'fetch_minecraft_profile', { accessToken: game.access_token });
  return { game, profile };
}

function dashed(id) {
  return `${id.slice(0, 8)}-${id.slice(8, 12)}-${id.slice(12, 16)}-${id.slice(16, 20)}-${id.slice(20)}`;
}

function accountRecord(tokens, session) {
  const active = session.profile.skins.find((skin) => skin.state === 'ACTIVE');
  return {
    id: 'microsoft-e2e',
    type: 'MICROSOFT',
    profile: { username: session.profile.name, uuid: dashed(session.profile.id), skinUrl: active?.url },
    authState: 'authenticated',
    tokens: {
      refreshToken: tokens.refresh_token,
      accessToken: session.game.access_token,
      expiresAt: Math.floor(Date.now() / 1000) + session.game.expires_in,
    },
    createdAt: new Date().toISOString(),
  };
}

describe('Microsoft sign-in', () => {
  let fixture;
  let app;
  let endpoints;
  let scratch;

  before(async () => {
    fixture = await startFixture({ args: ['--signin'] });
    endpoints = await (await fetch(`${fixture.url}/signin/endpoints.json`)).json();
    scratch = makeWorkDir('orvalis-signin');
    app = await startLauncher({ endpoints, launcher: launcherWithKeyring(scratch) });
    // The page publishes its bridge once its script has run.
    await eventually('the page bridge', () => app.page.evaluate(() => Boolean(window.__ORVALIS_BRIDGE__)));
  });

  after(async () => {
    await app?.stop();
    await fixture?.stop();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  test('signs in through the sign-in window, stores the account and renews it', async () => {
    const request = await ok(app, 'generate_oauth_url');
    assert.ok(request.url.startsWith(`${endpoints.microsoft_authorize}?`), request.url);
    assert.equal(request.state.length, 32);
    assert.equal(request.code_verifier.length, 64);

    // The page sends both key styles; only the camelCase ones are read.
    const code = await ok(
      app,
      'open_oauth_webview',
      { oauthUrl: request.url, expectedState: request.state, oauth_url: request.url, expected_state: request.state },
      SIGN_IN_WAIT_MS,
    );
    assert.match(code, /^M\.C-fixture-code-/);
    const output = app.output();
    assert.match(output, /Opening OAuth webview with URL: \[OAuth URL generated\]/);
    assert.match(output, /Found authorization code: \[REDACTED\]/);
    assert.ok(!output.includes(code), 'the code reached the launcher output');

    // The fixture accepts the code only with the verifier of its challenge.
    const tokens = await ok(app, 'exchange_code_for_tokens', { authCode: code, codeVerifier: request.code_verifier });
    assert.equal(tokens.expires_in, '3600');
    const first = await gameSession(app, tokens.access_token);
    assert.equal(first.profile.name, 'Alex');

    await ok(app, 'save_accounts', {
      accountsData: { activeAccountId: 'microsoft-e2e', accounts: [accountRecord(tokens, first)] },
    });
    const stored = readFileSync(path.join(app.dataDir, 'Orvalis', 'accounts.json'), 'utf8');
    assert.ok(stored.includes('"microsoft-e2e"'));
    for (const secret of [tokens.refresh_token, tokens.access_token, first.game.access_token]) {
      assert.ok(!stored.includes(secret), 'a token was written to accounts.json');
    }
    const accounts = await ok(app, 'get_accounts');
    assert.equal(accounts.accounts[0].tokens.accessToken, first.game.access_token);
    assert.equal(accounts.accounts[0].tokens.refreshToken, tokens.refresh_token);

    // Renewal: the stored refresh token stands in for the window and the code.
    const renewed = await ok(app, 'refresh_microsoft_tokens', { refreshToken: accounts.accounts[0].tokens.refreshToken });
    assert.notEqual(renewed.refresh_token, tokens.refresh_token);
    const second = await gameSession(app, renewed.access_token);
    assert.notEqual(second.game.access_token, first.game.access_token);
    await ok(app, 'save_accounts', {
      accountsData: { activeAccountId: 'microsoft-e2e', accounts: [accountRecord(renewed, second)] },
    });
    const after = await ok(app, 'get_accounts');
    assert.equal(after.accounts[0].tokens.accessToken, second.game.access_token);

    const log = app.log();
    for (const secret of [code, request.code_verifier, tokens.refresh_token, tokens.access_token, renewed.refresh_token,
      renewed.access_token, first.game.access_token, second.game.access_token]) {
      assert.ok(!log.includes(secret), 'a sign-in secret reached the launcher log');
    }
    assert.match(log, /\[INFO\]\[orvalis_lib::commands::oauth\] Minecraft profile fetch successful/);
  });

  test('refuses links and sign-in addresses that are not web addresses', async () => {
    const refused = await app.invoke('open_browser_url', { url: 'file:///etc/passwd' });
    assert.equal(refused.ok, false);
    assert.equal(refused.value, 'Failed to open browser: only http and https links can be opened');
    const wrong = await app.invoke('open_oauth_webview', { oauthUrl: 'app://localhost/index.html', expectedState: 'x' });
    assert.equal(wrong.ok, false);
    assert.equal(wrong.value, 'Invalid OAuth URL: expected an absolute http or https URL');
  });
});

// Xbox Live refuses the account (XSTS answers 401 with an XErr, as the real
// service does): the dialog says why in plain words, within its edges at the
// smallest window, and signing in again once the account is fixed adds it.
describe('Microsoft sign-in refused at the Xbox step', () => {
  const SMALLEST_WINDOW = { width: 1024, height: 650 };
  const NO_XBOX_PROFILE = 2148916233;
  let fixture;
  let app;
  let scratch;

  before(async () => {
    fixture = await startFixture({ args: ['--signin'] });
    const endpoints = await (await fetch(`${fixture.url}/signin/endpoints.json`)).json();
    scratch = makeWorkDir('orvalis-signin-refused');
    app = await startLauncher({
      endpoints,
      launcher: launcherWithKeyring(scratch),
      seed: async ({ cli }) => {
        const settings = await cli('get_settings');
        await cli('save_settings', { settings: { ...settings, javaSetupComplete: true, useSystemJava: true } });
      },
    });
    await app.page.getByTestId('app-shell').waitFor({ timeout: SIGN_IN_WAIT_MS });
  });

  after(async () => {
    await app?.stop();
    await fixture?.stop();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  const refuseXsts = async (xerr) => {
    const answer = await fetch(`${fixture.url}/signin/_refuse_xsts`, { method: 'POST', body: xerr === null ? '' : String(xerr) });
    assert.equal(answer.ok, true);
  };

  test('names the missing Xbox profile with its link, wrapped in the dialog, and the next sign-in works', { timeout: 4 * SIGN_IN_WAIT_MS }, async () => {
    const { page } = app;
    await page.setViewportSize(SMALLEST_WINDOW);
    await refuseXsts(NO_XBOX_PROFILE);
    await page.getByTestId('nav-accounts').click();
    await page.getByTestId('add-microsoft').first().click();
    const dialog = page.getByTestId('microsoft-dialog');
    await dialog.waitFor({ timeout: SIGN_IN_WAIT_MS });
    await page.getByTestId('microsoft-sign-in').click();

    const notice = await expectShown(dialog.getByTestId('accounts-error'), 'the refusal', (s) => s.onTop, SIGN_IN_WAIT_MS);
    await page.screenshot({ path: screenshotPath('signin-xbox-refused.png') });
    assert.equal(
      notice.text,
      'This Microsoft account has no Xbox profile yet. Create one, then sign in again.Create an Xbox profile',
    );
    const link = await expectShown(dialog.getByTestId('xbox-refusal-link'), 'the link', (s) => s.visible);
    assert.equal(link.text, 'Create an Xbox profile');
    // Nothing runs past the dialog's edge: every line of the notice lies
    // inside the dialog's box, and nothing in it scrolls sideways.
    const fit = await dialog.evaluate((element) => {
      const outer = element.getBoundingClientRect();
      const box = element.querySelector('[data-testid="accounts-error"]');
      const inner = box.getBoundingClientRect();
      const overflowing = [box, ...box.querySelectorAll('*')].filter((child) => child.scrollWidth > child.clientWidth + 1);
      return { inside: inner.left >= outer.left && inner.right <= outer.right, overflowing: overflowing.length };
    });
    assert.deepEqual(fit, { inside: true, overflowing: 0 });
    assert.ok(notice.box.x + notice.box.width <= SMALLEST_WINDOW.width);

    // The holder created the profile: the same button now signs in.
    await refuseXsts(null);
    await page.getByTestId('microsoft-sign-in').click();
    await dialog.waitFor({ state: 'detached', timeout: SIGN_IN_WAIT_MS });
    await eventually('the account stored', async () => {
      const stored = (await app.invoke('get_accounts')).value;
      return stored.accounts.some((account) => account.type === 'MICROSOFT' && account.profile.username === 'Alex');
    });
  });
});

