import { describe, expect, it } from 'vitest';
import { DEFAULTS, READY, openLauncher, playButton, rail, waitForCalls } from './harness.js';

describe('start-up', () => {
  it('loads settings and status together, checks the stored folder, then subscribes', async () => {
    const launcher = await openLauncher({ ...READY, hold: ['load_settings'] }, { waitForStartup: false });
    const { page } = launcher;
    await waitForCalls(launcher, 'get_game_status');
    // Both calls are out before either has answered; nothing else yet.
    expect((await launcher.callNames()).sort()).toEqual(['get_game_status', 'load_settings']);
    expect(await page.getByRole('dialog').count()).toBe(0);

    await launcher.release('load_settings');
    await page.waitForFunction(() => window.__fake.listenerCount('game-status') === 1);
    const calls = await launcher.calls();
    expect(calls.slice(2)).toEqual([{ name: 'validate_game_dir', args: { path: '/games/quorvane/_unpacked' } }]);
    await expect.poll(() => playButton(page).isEnabled()).toBe(true);
    expect(await page.getByRole('dialog').count()).toBe(0);
  });

  it.each([
    ['a first start', {}],
    ['a failed load', { ...READY, fail: { load_settings: 'Failed to resolve app data directory: no home' } }],
    ['a failed status call', { ...READY, fail: { get_game_status: 'broken' } }],
  ])('shows the first-run overlay after %s, with no notice', async (_name, config) => {
    const launcher = await openLauncher(config);
    const { page } = launcher;
    const dialog = page.getByRole('dialog');
    await expect.poll(() => dialog.isVisible()).toBe(true);
    await expect.poll(() => dialog.getByRole('heading').textContent()).toBe('SELECT GAME DATA FOLDER');
    expect(await dialog.locator('.overlay-text').textContent()).toBe(
      'Point the launcher to your extracted Quorvane VEXO _unpacked/ directory containing default.xex to get started.',
    );
    expect(await page.locator('.notice').count()).toBe(0);
    expect(await dialog.getByRole('button', { name: 'SELECT GAME FOLDER' }).isEnabled()).toBe(true);
  });

  it('SKIP saves onboardingCompleted in the whole record; PLAY then leads to the Data tab and calls nothing', async () => {
    const launcher = await openLauncher({});
    const { page } = launcher;
    await page.getByRole('button', { name: 'SKIP' }).click();
    const [save] = await waitForCalls(launcher, 'save_settings');
    expect(save.args).toEqual({ settings: { ...DEFAULTS, onboardingCompleted: true } });
    expect(await page.getByRole('dialog').count()).toBe(0);

    const before = (await launcher.calls()).length;
    await playButton(page).click();
    await expect.poll(() => page.getByRole('tab', { selected: true }).textContent()).toBe('DATA');
    expect(await page.locator('.notice.error').textContent()).toBe(
      'Select your _unpacked game folder containing default.xex to play.',
    );
    expect(await page.locator('.panel-titles h1').textContent()).toBe('SETTINGS');
    expect((await launcher.calls()).length).toBe(before);
  });

  it('a failed folder check at start-up shows nothing, and PLAY then leads to the Data tab', async () => {
    const launcher = await openLauncher({ ...READY, fail: { validate_game_dir: 'Validation task failed: panicked' } });
    const { page } = launcher;
    expect(await page.locator('.status-line').count()).toBe(0);
    await playButton(page).click();
    await expect.poll(() => page.getByRole('tab', { selected: true }).textContent()).toBe('DATA');
    expect(await launcher.callNames()).not.toContain('launch_game');
  });

  it('keeps nothing in browser storage', async () => {
    const launcher = await openLauncher(READY);
    const { page } = launcher;
    for (const label of ['Mods', 'Multiplayer', 'Settings', 'Home']) await rail(page, label).click();
    const storage = await page.evaluate(async () => ({
      local: localStorage.length,
      session: sessionStorage.length,
      databases: (await indexedDB.databases()).length,
      cookies: document.cookie,
    }));
    expect(storage).toEqual({ local: 0, session: 0, databases: 0, cookies: '' });
  });
});
