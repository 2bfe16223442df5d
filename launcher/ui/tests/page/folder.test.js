import { describe, expect, it } from 'vitest';
import { DEFAULTS, READY, openLauncher, rail, waitForCalls } from './harness.js';

const PICKER = { directory: true, multiple: false, title: 'Select Quorvane _unpacked Folder (containing default.xex)' };
const GAME = { fileCount: 812, totalBytes: 3 * 1024 ** 3 };

async function openDataTab(page) {
  await rail(page, 'Settings').click();
  await page.getByRole('tab', { name: 'DATA' }).click();
}

describe('choosing the game folder', () => {
  it('stores the resolved _unpacked path of a chosen parent folder and hides the overlay', async () => {
    const launcher = await openLauncher({
      picks: ['/games/quorvane'],
      dirs: { '/games/quorvane': { ...GAME, resolvedPath: '/games/quorvane/_unpacked' } },
    });
    const { page } = launcher;
    const dialog = page.getByRole('dialog');
    await dialog.getByRole('button', { name: 'SELECT GAME FOLDER' }).click();
    const [save] = await waitForCalls(launcher, 'save_settings');
    expect(save.args).toEqual({
      settings: { ...DEFAULTS, gameDataPath: '/games/quorvane/_unpacked', onboardingCompleted: true },
    });
    expect(await page.evaluate(() => window.__fake.dialogs)).toEqual([{ kind: 'open', options: PICKER }]);
    const validations = (await launcher.calls()).filter((c) => c.name === 'validate_game_dir');
    expect(validations.at(-1).args).toEqual({ path: '/games/quorvane' });
    await expect.poll(() => dialog.count()).toBe(0);
    expect(await page.locator('.status-line').textContent()).toBe('Game folder ready (812 files).');

    await openDataTab(page);
    expect(await page.locator('.card.wide .path').textContent()).toBe('/games/quorvane/_unpacked');
    expect(await page.locator('.validation-line').textContent()).toBe('812 files \u2022 3.0 GB');
    expect(await page.locator('.panel-badges .badge').textContent()).toBe('DATA READY');
  });

  it('counts a lone file in the singular', async () => {
    const launcher = await openLauncher({
      picks: ['/games/tiny'],
      dirs: { '/games/tiny': { fileCount: 1, totalBytes: 10, resolvedPath: '/games/tiny' } },
    });
    const { page } = launcher;
    await page.getByRole('dialog').getByRole('button', { name: 'SELECT GAME FOLDER' }).click();
    await expect.poll(() => page.locator('.status-line').textContent()).toBe('Game folder ready (1 file).');
    await openDataTab(page);
    expect(await page.locator('.validation-line').textContent()).toMatch(/^1 file \u2022 /);
  });

  it('shows the check message of a folder without the title image; settings and overlay stay', async () => {
    const launcher = await openLauncher({ picks: ['/home/player/Downloads'] });
    const { page } = launcher;
    const dialog = page.getByRole('dialog');
    await dialog.getByRole('button', { name: 'SELECT GAME FOLDER' }).click();
    await expect
      .poll(() => dialog.locator('.notice.error').textContent())
      .toBe('default.xex was not found in the selected folder or its _unpacked subfolder.');
    expect(await launcher.callNames()).not.toContain('save_settings');
    expect(await launcher.stored()).toEqual(DEFAULTS);
    await launcher.screenshot('first-run-overlay-invalid');
  });

  it('a cancelled picker changes nothing', async () => {
    const launcher = await openLauncher({ picks: [null] });
    const { page } = launcher;
    const before = await launcher.calls();
    await page.getByRole('dialog').getByRole('button', { name: 'SELECT GAME FOLDER' }).click();
    await page.waitForFunction(() => window.__fake.dialogs.length === 1);
    await page.waitForTimeout(100);
    expect(await launcher.calls()).toEqual(before);
    expect(await page.getByRole('dialog').isVisible()).toBe(true);
  });

  it('shows only the save failure when the chosen folder cannot be stored', async () => {
    const launcher = await openLauncher({
      picks: ['/games/quorvane/_unpacked'],
      dirs: { '/games/quorvane/_unpacked': GAME },
      fail: { save_settings: 'Failed to write /data/zqr_settings.json: Permission denied (os error 13)' },
    });
    const { page } = launcher;
    await page.getByRole('dialog').getByRole('button', { name: 'SELECT GAME FOLDER' }).click();
    await waitForCalls(launcher, 'save_settings');
    await expect.poll(() => page.locator('.status-line').textContent()).toBe(
      'Failed to save settings: Failed to write /data/zqr_settings.json: Permission denied (os error 13)',
    );
    await page.waitForTimeout(100);
    expect(await page.locator('.status-line').textContent()).toContain('Failed to save settings');
  });

  // A chosen folder that is not recorded (no title image, or a save that fails) leaves the
  // DATA page and PLAY describing the folder still recorded.
  it.each([
    ['is not a title folder', {}, 'default.xex was not found in the selected folder or its _unpacked subfolder.'],
    [
      'cannot be recorded',
      { fail: { save_settings: 'Failed to write /data/zqr_settings.json: No space left on device (os error 28)' } },
      'Failed to save settings: Failed to write /data/zqr_settings.json: No space left on device (os error 28)',
    ],
  ])('a chosen folder that %s leaves the recorded one described', async (_, extra, error) => {
    const launcher = await openLauncher({
      ...READY,
      dirs: { ...READY.dirs, '/games/other': { fileCount: 5, totalBytes: 1024 } },
      picks: [extra.fail ? '/games/other' : '/home/player/Downloads'],
      ...extra,
    });
    const { page } = launcher;
    await openDataTab(page);
    await page.getByRole('button', { name: 'SELECT / CHANGE GAME FOLDER' }).click();
    await expect.poll(() => page.locator('.notice.error').textContent()).toBe(error);
    await expect.poll(() => page.locator('.card.wide .path').textContent()).toBe('/games/quorvane/_unpacked');
    expect(await page.locator('.card.wide .badge').textContent()).toBe('DATA READY');
    expect(await page.locator('.panel-badges .badge').textContent()).toBe('DATA READY');
    expect(await page.locator('.validation-line').textContent()).toBe('812 files \u2022 3.0 GB');
    expect(await launcher.stored()).toEqual({ ...DEFAULTS, ...READY.settings });
    // PLAY starts the recorded folder's game instead of sending the player back to DATA.
    await rail(page, 'Home').click();
    await page.locator('.play-button').click();
    await waitForCalls(launcher, 'launch_game');
  });

  it('imports with its busy text, then shows the stored copy', async () => {
    const launcher = await openLauncher({
      settings: { onboardingCompleted: true },
      picks: ['/media/usb/quorvane'],
      dirs: { '/media/usb/quorvane': { ...GAME, resolvedPath: '/media/usb/quorvane/_unpacked' } },
      hold: ['import_game_dir'],
    });
    const { page } = launcher;
    await openDataTab(page);
    await page.getByRole('button', { name: 'RE-IMPORT / COPY GAME FILES' }).click();
    await waitForCalls(launcher, 'import_game_dir');
    await expect.poll(() => page.locator('.banner.busy').textContent()).toBe('Copying Quorvane game files...');
    for (const name of ['SELECT / CHANGE GAME FOLDER', 'RE-IMPORT / COPY GAME FILES', 'CLEAR SHADER CACHE', 'DELETE GAME DATA']) {
      expect(await page.getByRole('button', { name }).isDisabled(), name).toBe(true);
    }
    // Tabs and the rail stay usable while busy.
    expect(await page.getByRole('tab', { name: 'VIDEO' }).isEnabled()).toBe(true);
    await launcher.screenshot('settings-data-importing');

    await launcher.release('import_game_dir');
    await expect.poll(() => page.locator('.notice').textContent()).toBe('Imported 812 files into launcher storage.');
    expect(await page.locator('.notice').getAttribute('class')).not.toContain('error');
    const calls = await launcher.calls();
    const importIndex = calls.findIndex((c) => c.name === 'import_game_dir');
    expect(calls[importIndex].args).toEqual({ sourcePath: '/media/usb/quorvane' });
    expect(calls.slice(importIndex + 1).map((c) => c.name)).toEqual(['load_settings']);
    expect(await page.locator('.banner.busy').count()).toBe(0);
    expect(await page.locator('.card.wide .path').textContent()).toBe(
      '/home/player/.local/share/com.zqrvexo.launcher/_unpacked',
    );
    expect(await page.locator('.card.wide .badge').textContent()).toBe('DATA READY');
  });

  it('shows the busy text in capitals on the overlay button while validating', async () => {
    const launcher = await openLauncher({ picks: ['/games/q'], hold: ['validate_game_dir'] }, { waitForStartup: false });
    const { page } = launcher;
    // The start-up check of the empty path is held too; answer it first.
    await waitForCalls(launcher, 'validate_game_dir');
    await launcher.release('validate_game_dir');
    const dialog = page.getByRole('dialog');
    await dialog.getByRole('button', { name: 'SELECT GAME FOLDER' }).click();
    await waitForCalls(launcher, 'validate_game_dir', 2);
    const chooser = dialog.locator('.button.primary');
    await expect.poll(() => chooser.textContent()).toBe('VALIDATING SELECTED FOLDER...');
    expect(await chooser.isDisabled()).toBe(true);
    expect(await dialog.getByRole('button', { name: 'SKIP' }).isDisabled()).toBe(true);
    await launcher.release('validate_game_dir');
    await expect.poll(() => chooser.textContent()).toBe('SELECT GAME FOLDER');
  });
});

describe('the data folder heading', () => {
  it('names the recorded folder, and says _unpacked only over a folder of that name', async () => {
    const demo = '/home/player/zqr/out/build/linux-amd64/Release/demo_title';
    const launcher = await openLauncher({
      settings: { gameDataPath: demo, onboardingCompleted: true },
      dirs: {
        [demo]: { fileCount: 40, totalBytes: 2 * 1024 ** 2 },
        '/media/usb/quorvane': { ...GAME, resolvedPath: '/media/usb/quorvane/_unpacked' },
      },
      picks: ['/media/usb/quorvane'],
    });
    const { page } = launcher;
    await openDataTab(page);
    const heading = page.locator('.card.wide h2');
    expect(await heading.textContent()).toBe('GAME DATA FOLDER (demo_title)');
    expect(await page.locator('.card.wide .path').textContent()).toBe(demo);
    await launcher.screenshot('data-tab-demo-folder');

    // An import records the launcher's stored copy, which is an _unpacked folder.
    await page.getByRole('button', { name: 'RE-IMPORT / COPY GAME FILES' }).click();
    await expect.poll(() => heading.textContent()).toBe('GAME DATA FOLDER (_unpacked)');
  });
});

describe('deleting game data', () => {
  const stored = { gameDataPath: '/home/player/.local/share/com.zqrvexo.launcher/_unpacked', onboardingCompleted: true };
  const dirs = { [stored.gameDataPath]: GAME };

  it('asks first, then deletes, checks the empty path and reports', async () => {
    const launcher = await openLauncher({ settings: stored, dirs });
    const { page } = launcher;
    await openDataTab(page);
    await page.getByRole('button', { name: 'DELETE GAME DATA' }).click();
    await expect.poll(() => page.locator('.notice').textContent()).toBe('Game data removed.');
    expect(await page.evaluate(() => window.__fake.dialogs)).toEqual([
      {
        kind: 'confirm',
        message: 'Remove the configured game data path and delete any launcher-imported _unpacked files?',
        options: { title: 'Delete Game Data', kind: 'warning' },
      },
    ]);
    const calls = await launcher.calls();
    const at = calls.findIndex((c) => c.name === 'delete_game_data');
    expect(calls.slice(at + 1)).toEqual([{ name: 'validate_game_dir', args: { path: '' } }]);
    expect(await page.locator('.card.wide .path').textContent()).toBe('No folder selected yet.');
    expect(await page.locator('.validation-line').textContent()).toBe('No game data folder configured.');
    expect(await page.locator('.card.wide .badge').textContent()).toBe('NOT CONFIGURED');
    // onboardingCompleted stays set, so the overlay does not come back.
    expect(await page.getByRole('dialog').count()).toBe(0);
  });

  it('a declined confirmation calls nothing', async () => {
    const launcher = await openLauncher({ settings: stored, dirs, confirm: false });
    const { page } = launcher;
    await openDataTab(page);
    const before = await launcher.calls();
    await page.getByRole('button', { name: 'DELETE GAME DATA' }).click();
    await page.waitForFunction(() => window.__fake.dialogs.length === 1);
    await page.waitForTimeout(100);
    expect(await launcher.calls()).toEqual(before);
  });

  it('shows a failed delete as an error', async () => {
    const failure = 'Failed to delete /data/_unpacked: Permission denied (os error 13)';
    const launcher = await openLauncher({ settings: stored, dirs, fail: { delete_game_data: failure } });
    const { page } = launcher;
    await openDataTab(page);
    await page.getByRole('button', { name: 'DELETE GAME DATA' }).click();
    await expect.poll(() => page.locator('.notice.error').textContent()).toBe(failure);
    expect(await page.getByRole('button', { name: 'DELETE GAME DATA' }).isEnabled()).toBe(true);
  });
});

describe('clearing the shader cache', () => {
  it.each([
    [{ deletedFiles: 0, freedBytes: 0 }, undefined, 'Shader cache is already clean.', false],
    [{ deletedFiles: 1, freedBytes: 1280 }, undefined, 'Cleared 1 cached file(s) (1.3 KB).', false],
    [null, 'Cache clear task failed: cancelled', 'Cache clear task failed: cancelled', true],
  ])('%j / %s -> %s', async (cache, failure, text, isError) => {
    const launcher = await openLauncher({
      settings: { onboardingCompleted: true },
      cache,
      fail: failure ? { clear_shader_cache: failure } : {},
    });
    const { page } = launcher;
    await openDataTab(page);
    await page.getByRole('button', { name: 'CLEAR SHADER CACHE' }).click();
    await expect.poll(() => page.locator('.notice').textContent()).toBe(text);
    expect((await page.locator('.notice').getAttribute('class')).includes('error')).toBe(isError);
  });
});
