// The settings screen in the real launcher window: changes saved with their
// timing, the extra JVM arguments, the Java launch test on this machine's
// JVM, the launcher's folders handed to the folder opener, and the wipe of
// all data back to the splash.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { execFile } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import { eventually, expectShown, makeWorkDir, screenshotPath, startLauncher, WAIT_MS } from './harness.mjs';

const run = promisify(execFile);
let app;
let page;
let openedFile;
let floodingProgram;

before(async () => {
  // A folder opener that writes down what it was asked to open.
  const work = makeWorkDir();
  const bin = path.join(work, 'bin');
  mkdirSync(bin, { recursive: true });
  openedFile = path.join(work, 'opened.txt');
  writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedFile}'\n`);
  chmodSync(path.join(bin, 'xdg-open'), 0o755);
  // What Browse for Java picks: a program that floods its output forever.
  floodingProgram = path.join(work, 'floods');
  writeFileSync(floodingProgram, '#!/bin/sh\nexec yes\n');
  chmodSync(floodingProgram, 0o755);
  app = await startLauncher({
    work,
    env: { PATH: `${bin}:${process.env.PATH}`, ORVALIS_TEST_DIALOG_ANSWER: floodingProgram },
    seed: async ({ cli }) => {
      const settings = await cli('get_settings');
      await cli('save_settings', { settings: { ...settings, javaSetupComplete: true, useSystemJava: true } });
    },
  });
  page = app.page;
  await page.getByTestId('app-shell').waitFor({ timeout: 60_000 });
  await page.getByTestId('nav-settings').click();
  await page.getByTestId('settings-screen').waitFor({ timeout: WAIT_MS });
});

after(async () => {
  await app?.stop();
});

describe('settings screen', () => {
  test('a switch saves at once and the memory slider saves after it settles', async () => {
    const before = await app.cli('get_settings');
    await page.getByTestId('switch-hide3d').click();
    await page.getByTestId('settings-saved').waitFor({ timeout: WAIT_MS });
    await eventually('hide3dViewer saved', async () => (await app.cli('get_settings')).hide3dViewer === !before.hide3dViewer);

    const slider = page.getByTestId('memory-slider');
    await slider.focus();
    for (let i = 0; i < 4; i += 1) await page.keyboard.press('ArrowRight');
    const { attrs } = await expectShown(slider, 'the memory slider', (s) => s !== null);
    const expected = Math.min(before.defaultMemory + 4 * 512, Number(attrs.max));
    await expectShown(page.getByTestId('memory-value'), 'the memory shown', (s) => s.text.trim() === `${(expected / 1024).toFixed(1)} GB`);
    await eventually('defaultMemory saved', async () => (await app.cli('get_settings')).defaultMemory === expected);
    await page.evaluate(() => document.querySelector('[data-testid="settings-screen"]').scrollTo(0, 0));
    await page.screenshot({ path: screenshotPath('settings-screen.png') });
  });

  test('extra JVM arguments are checked before they are saved', async () => {
    await page.getByTestId('java-advanced-toggle').click();
    const box = page.getByTestId('java-args');
    await box.fill('-Xss4M Xmx4G');
    await page.getByTestId('java-args-save').click();
    await expectShown(
      page.getByTestId('java-args-error'),
      'the refused argument',
      (s) => s.text.trim() === 'Invalid argument "Xmx4G" — each argument must start with a dash (-)',
    );
    assert.equal((await app.cli('get_settings')).extraJavaArgs, '');

    await box.fill('  -Xss4M    -XX:+UseSerialGC ');
    await page.getByTestId('java-args-save').click();
    await page.getByTestId('java-args-save').filter({ hasText: 'Arguments Saved!' }).waitFor({ timeout: WAIT_MS });
    assert.equal((await app.cli('get_settings')).extraJavaArgs, '-Xss4M -XX:+UseSerialGC');
    await page.screenshot({ path: screenshotPath('settings-java-advanced.png') });
  });

  test('the Java launch test runs this machine\'s JVM', async () => {
    await page.getByTestId('java-test').click();
    const { text } = await expectShown(page.getByTestId('java-test-result'), 'the test result', (s) => s !== null, 60_000);
    assert.match(text, /Java launched successfully/);
    assert.match(text, /exit: 0/);
  });

  test('each folder row opens its folder', async () => {
    const rows = page.getByTestId('directory-path');
    await eventually('folders listed', async () => !(await rows.allTextContents()).includes('...'));
    const paths = await rows.allTextContents();
    assert.equal(paths.length, 5);
    await page.getByTestId('directory-open').nth(4).click();
    await eventually('the opener to run', () => existsSync(openedFile));
    const opened = readFileSync(openedFile, 'utf8').trim().split('\n');
    assert.equal(path.resolve(opened[0]), path.resolve(paths[4]));
  });

  test('Browse refuses a program that is no Java, in view at the smallest window', async () => {
    const before = await page.evaluate(() => ({ width: innerWidth, height: innerHeight }));
    await page.setViewportSize({ width: 1024, height: 650 });
    try {
      const toggle = page.getByTestId('java-advanced-toggle');
      const { attrs } = await expectShown(toggle, 'the Java advanced toggle', (s) => s !== null);
      if (attrs['aria-expanded'] !== 'true') await toggle.click();
      const browse = page.getByTestId('java-browse');
      await browse.waitFor({ timeout: WAIT_MS });
      // Browse at the bottom edge of the screen, as a player scrolling down reaches it.
      await browse.evaluateAll(([button]) => button.scrollIntoView({ block: 'end' }));
      await browse.focus();
      await page.keyboard.press('Enter');
      const refusal = page.getByTestId('java-browse-error');
      const { text: refused } = await expectShown(refusal, 'the Browse refusal', (s) => s !== null, 60_000);
      assert.equal(refused.trim(), 'Not a Java executable: floods');
      await page.waitForTimeout(300);
      await page.screenshot({ path: screenshotPath('settings-browse-not-java-1024x650.png') });
      const seen = await refusal.evaluateAll(([box]) => {
        const rect = box.getBoundingClientRect();
        const footer = document.querySelector('footer').getBoundingClientRect();
        const card = document.querySelector('[data-testid="settings-java"]').getBoundingClientRect();
        const atCentre = document.elementFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2);
        return { top: rect.top, bottom: rect.bottom, footerTop: footer.top, inCard: card.top <= rect.top && rect.bottom <= card.bottom, shown: box.contains(atCentre) };
      });
      assert.ok(seen.bottom <= seen.footerTop, `the refusal ends at ${seen.bottom}, below the footer at ${seen.footerTop}`);
      assert.ok(seen.top >= 0, `the refusal starts above the window at ${seen.top}`);
      assert.equal(seen.inCard, true, 'the refusal is drawn outside the Java card');
      assert.equal(seen.shown, true, 'something covers the refusal');
      assert.equal((await app.cli('get_settings')).javaPath, 'auto', 'the refused file was not saved');
    } finally {
      await page.setViewportSize(before);
    }
  });

  // The launcher's data folder made unchangeable, for root too: no file can
  // be created in it, so the settings' temporary sibling cannot be written
  // and every save is refused, as on a read-only or failing disk.
  test('a change the launcher cannot save is told, put back and logged', async () => {
    const dataFolder = path.join(app.dataDir, 'Orvalis');
    const stored = await app.cli('get_settings');
    const discord = page.getByTestId('switch-discord');
    const before = await discord.getAttribute('aria-checked');
    await run('chattr', ['+i', dataFolder]);
    try {
      await discord.click();
      await expectShown(
        page.getByTestId('settings-save-error'),
        'the refusal',
        (s) => s.text.startsWith('Your change was not saved, so the setting shows its stored value again.Failed to write settings: ') && /Operation not permitted/.test(s.text),
      );
      await expectShown(discord, 'the switch back at the stored value', (s) => s.attrs['aria-checked'] === before);
      assert.equal(await page.getByTestId('settings-saved').count(), 0);
      assert.deepEqual(await app.cli('get_settings'), stored);
      await eventually('the failure in the launcher log', () => /Failed to save settings: Failed to write settings: .*Operation not permitted/.test(app.log()));
      await page.evaluate(() => document.querySelector('[data-testid="settings-screen"]').scrollTo(0, 0));
      await page.screenshot({ path: screenshotPath('settings-not-saved.png') });
    } finally {
      await run('chattr', ['-i', dataFolder]);
    }
    // Followed to its end: with the folder writable again, the same switch saves.
    await discord.click();
    await page.getByTestId('settings-saved').waitFor({ timeout: WAIT_MS });
    assert.equal(await page.getByTestId('settings-save-error').count(), 0);
    await eventually('the change stored', async () => (await app.cli('get_settings')).discordRichPresence === (before !== 'true'));
  });

  // The settings file made unremovable, for root too: the wipe stops there.
  test('a wipe that cannot finish says why in its card and does not start the page again', async () => {
    const settingsFile = path.join(app.dataDir, 'Orvalis', 'settings.json');
    await page.evaluate(() => {
      window.beforeFailedWipe = true;
    });
    await run('chattr', ['+i', settingsFile]);
    try {
      await page.getByTestId('clear-all').click();
      await page.getByTestId('clear-confirm-button').click();
      await expectShown(page.getByTestId('clear-error'), 'the failed wipe', (s) => s.text === 'Failed to remove settings.json: Operation not permitted');
      await expectShown(page.getByTestId('clear-all'), 'the button back', (s) => s.text.trim() === 'Clear All Data' && !s.disabled);
      await page.getByTestId('clear-error').scrollIntoViewIfNeeded();
      await page.screenshot({ path: screenshotPath('settings-clear-failed.png') });
      assert.equal(await page.evaluate(() => window.beforeFailedWipe), true, 'the page was not started again');
      assert.ok(existsSync(settingsFile));
    } finally {
      await run('chattr', ['-i', settingsFile]);
    }
  });

  test('Clear All Data asks first, wipes the data and starts the page again', async () => {
    const settingsFile = path.join(app.dataDir, 'Orvalis', 'settings.json');
    assert.ok(existsSync(settingsFile));
    await page.evaluate(() => {
      window.beforeWipe = true;
      localStorage.setItem('orvalis-profiles', 'x');
      localStorage.setItem('orvalis-launched', '1');
    });
    await page.getByTestId('clear-all').click();
    await page.getByTestId('clear-confirm').waitFor({ timeout: WAIT_MS });
    await page.getByTestId('clear-cancel').click();
    assert.ok(existsSync(settingsFile), 'cancel keeps everything');

    await page.getByTestId('clear-all').click();
    await page.getByTestId('clear-confirm-button').click();
    await page.getByTestId('clear-all').filter({ hasText: 'Data Cleared!' }).waitFor({ timeout: WAIT_MS });
    // The page reloads: a new document, started from its splash.
    await eventually('the page to reload', async () => (await page.evaluate(() => window.beforeWipe === undefined).catch(() => false)));
    await page.locator('#root').waitFor({ state: 'attached', timeout: WAIT_MS });
    assert.equal(await page.evaluate(() => localStorage.getItem('orvalis-profiles')), null);
    assert.equal(await page.evaluate(() => localStorage.getItem('orvalis-launched')), '1');
    const settings = await app.cli('get_settings');
    assert.equal(settings.extraJavaArgs, '');
  });
});
