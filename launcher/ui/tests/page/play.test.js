import { describe, expect, it } from 'vitest';
import { READY, openLauncher, playButton, waitForCalls } from './harness.js';

const label = (page) => playButton(page).locator('span').textContent();
const statusLine = (page) => page.locator('.status-line');

describe('PLAY and the game-status event', () => {
  it('goes PLAY -> LAUNCHING... -> RUNNING... -> PLAY, and shows a non-zero exit as an error', async () => {
    const launcher = await openLauncher({ ...READY, hold: ['launch_game'] });
    const { page } = launcher;
    expect(await label(page)).toBe('PLAY');
    await playButton(page).click();
    await expect.poll(() => label(page)).toBe('LAUNCHING...');
    expect(await playButton(page).isDisabled()).toBe(true);

    await launcher.release('launch_game');
    await expect.poll(() => label(page)).toBe('RUNNING...');
    expect(await playButton(page).isDisabled()).toBe(true);
    await launcher.screenshot('home-running');
    expect(await statusLine(page).textContent()).toBe('Running Quorvane (1280\u00d7720)');

    await launcher.fake(() => window.__fake.endGame(0));
    await expect.poll(() => label(page)).toBe('PLAY');
    expect(await playButton(page).isEnabled()).toBe(true);
    expect(await statusLine(page).count()).toBe(0);

    await playButton(page).click();
    await launcher.release('launch_game');
    await expect.poll(() => label(page)).toBe('RUNNING...');
    await launcher.fake(() => window.__fake.endGame(3));
    await expect.poll(() => label(page)).toBe('PLAY');
    expect(await statusLine(page).textContent()).toBe('Game exited with code 3.');
    expect(await statusLine(page).getAttribute('class')).toContain('error');
  });

  it('a double click launches once', async () => {
    const launcher = await openLauncher({ ...READY, hold: ['launch_game'] });
    await playButton(launcher.page).dblclick();
    await waitForCalls(launcher, 'launch_game');
    await launcher.page.waitForTimeout(200);
    expect((await launcher.callNames()).filter((n) => n === 'launch_game')).toHaveLength(1);
  });

  it('a failed launch shows its text and makes PLAY available again', async () => {
    const failure =
      'Could not locate zqr_vexo.exe. Build the PC Release target (cmake --build --preset win-amd64-release) or place zqr_vexo.exe beside the launcher.';
    const launcher = await openLauncher({ ...READY, fail: { launch_game: failure } });
    const { page } = launcher;
    await playButton(page).click();
    await expect.poll(() => statusLine(page).textContent()).toBe(failure);
    expect(await statusLine(page).getAttribute('class')).toContain('error');
    expect(await label(page)).toBe('PLAY');
    expect(await playButton(page).isEnabled()).toBe(true);
  });

  it('drops a launch answer that arrives after its game has already ended', async () => {
    // The fake sends the start and the end event before it answers launch_game.
    const launcher = await openLauncher({ ...READY, exitAfterLaunch: 0 });
    const { page } = launcher;
    await playButton(page).click();
    await waitForCalls(launcher, 'launch_game');
    await page.waitForTimeout(300);
    expect(await label(page)).toBe('PLAY');
    expect(await playButton(page).isEnabled()).toBe(true);
  });

  it('polls the game state once a second when the event subscription failed', async () => {
    const launcher = await openLauncher({ ...READY, listenFails: true });
    const { page } = launcher;
    const statusCalls = async () => (await launcher.callNames()).filter((n) => n === 'get_game_status').length;
    await page.waitForTimeout(1300);
    expect(await statusCalls()).toBe(1); // the start-up call only: no polling while idle

    await playButton(page).click();
    await expect.poll(() => label(page)).toBe('RUNNING...');
    await expect.poll(statusCalls, { timeout: 3000 }).toBeGreaterThanOrEqual(2);
    expect(await label(page)).toBe('RUNNING...');

    await launcher.fake(() => window.__fake.endGame(0));
    await expect.poll(() => label(page), { timeout: 3000 }).toBe('PLAY');
    const after = await statusCalls();
    await page.waitForTimeout(1300);
    expect(await statusCalls()).toBe(after);
  });

  it('polling also ends a game that exited before its launch was answered', async () => {
    const launcher = await openLauncher({ ...READY, listenFails: true, exitAfterLaunch: 1 });
    const { page } = launcher;
    await playButton(page).click();
    await expect.poll(() => label(page), { timeout: 3000 }).toBe('PLAY');
    expect(await playButton(page).isEnabled()).toBe(true);
  });
});
