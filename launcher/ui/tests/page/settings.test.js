import { describe, expect, it } from 'vitest';
import { DEFAULTS, GAME_VERSION, READY, openLauncher, rail, waitForCalls } from './harness.js';

// Every chip of the Video and General tabs: its tab, texts and the change it saves.
const CHIPS = [
  ['video', 'SCREEN MODE', '4:3 ORIGINAL', 'Original 4:3 + borders', { screenMode: 'original' }],
  ['video', 'SCREEN MODE', '16:9 WIDE', 'No blue borders', { screenMode: 'wide16_9' }],
  ['video', 'SCREEN MODE', 'FULLSCREEN', 'Edge-to-edge display', { screenMode: 'fullscreen' }],
  ['video', 'GUEST GAME RESOLUTION', '480p FAST', '800\u00d7480 (1\u20132 Bands)', { guestResolution: '480p' }],
  ['video', 'GUEST GAME RESOLUTION', '720p BALANCED', '1280\u00d7720 (1\u20133 Bands)', { guestResolution: '720p' }],
  ['video', 'GUEST GAME RESOLUTION', '1080p ULTRA', '1920\u00d71080 (2\u20137 Bands)', { guestResolution: '1080p' }],
  ['video', 'ANTI-ALIASING (MSAA)', 'GAME DEFAULT (4x)', 'Crisp arcade anti-aliasing', { msaaMode: 'game' }],
  ['video', 'ANTI-ALIASING (MSAA)', '1x OFF (FAST)', 'Best for older / iGPU PCs', { msaaMode: '1x' }],
  ['video', 'OFFSCREEN EFFECTS (RTT)', 'FULL (1.0x)', 'Original offscreen resolution', { offscreenRtHalfRes: false }],
  ['video', 'OFFSCREEN EFFECTS (RTT)', 'HALF (0.5x)', 'Lower GPU fillrate load', { offscreenRtHalfRes: true }],
  ['video', '30 FPS FRAME SKIP', 'OFF', 'Full 60 FPS presentation', { frameSkip30Fps: false }],
  ['video', '30 FPS FRAME SKIP', 'ON', '30 FPS display / 60 Hz sim', { frameSkip30Fps: true }],
  ['video', 'WINDOW MODE', 'WINDOWED', 'Standard desktop window', { windowFullscreen: false }],
  ['video', 'WINDOW MODE', 'BORDERLESS FULLSCREEN', 'Instant Alt+Tab fullscreen', { windowFullscreen: true }],
  ['general', 'SKIP INTRO LOGOS', 'ON (FAST BOOT)', 'Jump straight to Title Screen', { skipIntroLogos: true }],
  ['general', 'SKIP INTRO LOGOS', 'OFF (ORIGINAL)', 'Play VORN & warning screens', { skipIntroLogos: false }],
];

const card = (page, title) => page.locator('.card').filter({ has: page.getByRole('heading', { name: title, exact: true }) });

async function openTab(page, name) {
  await rail(page, 'Settings').click();
  await page.getByRole('tab', { name }).click();
}

describe('settings chips', () => {
  it('each chip shows its texts in order, marks the current value and saves the whole record', async () => {
    const launcher = await openLauncher(READY);
    const { page } = launcher;
    await rail(page, 'Settings').click();
    let expected = { ...DEFAULTS, ...READY.settings };
    let saves = 0;
    for (const tab of ['video', 'general']) {
      await page.getByRole('tab', { name: tab.toUpperCase() }).click();
      const rows = CHIPS.filter((row) => row[0] === tab);
      for (const title of new Set(rows.map((row) => row[1]))) {
        const texts = await card(page, title).locator('.chip').evaluateAll((chips) =>
          chips.map((c) => [c.querySelector('.chip-title').textContent, c.querySelector('.chip-line').textContent]),
        );
        expect(texts).toEqual(rows.filter((row) => row[1] === title).map((row) => [row[2], row[3]]));
      }
      for (const [, title, chipTitle, , change] of rows) {
        const chip = card(page, title).locator('.chip', { has: page.getByText(chipTitle, { exact: true }) });
        await chip.click();
        saves += 1;
        const all = await waitForCalls(launcher, 'save_settings', saves);
        expected = { ...expected, ...change };
        expect(all.at(-1).args, chipTitle).toEqual({ settings: expected });
        expect(await chip.getAttribute('class'), chipTitle).toContain('selected');
        expect(await card(page, title).locator('.chip.selected').count()).toBe(1);
      }
    }
    expect(await launcher.stored()).toEqual(expected);
  });

  it('serialises saves so that rapid clicks leave the newest record on disk', async () => {
    const launcher = await openLauncher({ ...READY, hold: ['save_settings'] });
    const { page } = launcher;
    await openTab(page, 'VIDEO');
    for (const chip of ['4:3 ORIGINAL', '480p FAST', '1x OFF (FAST)']) {
      await page.locator('.chip').filter({ hasText: chip }).click();
    }
    await waitForCalls(launcher, 'save_settings');
    await page.waitForTimeout(100);
    expect((await launcher.callNames()).filter((n) => n === 'save_settings')).toHaveLength(1);
    await launcher.release('save_settings');
    const saves = await waitForCalls(launcher, 'save_settings', 2);
    await launcher.release('save_settings');
    await page.waitForTimeout(100);
    expect(saves).toHaveLength(2);
    const newest = { ...DEFAULTS, ...READY.settings, screenMode: 'original', guestResolution: '480p', msaaMode: '1x' };
    expect(saves[1].args).toEqual({ settings: newest });
    expect(await launcher.stored()).toEqual(newest);
  });

  it('shows a failed save and puts the stored choice back', async () => {
    const failure = 'Failed to write /data/zqr_settings.json: No space left on device (os error 28)';
    const launcher = await openLauncher({ ...READY, fail: { save_settings: failure } });
    const { page } = launcher;
    await openTab(page, 'VIDEO');
    const chip = page.locator('.chip').filter({ hasText: '16:9 WIDE' });
    await chip.click();
    await expect.poll(() => page.locator('.notice.error').textContent()).toBe(`Failed to save settings: ${failure}`);
    const screen = card(page, 'SCREEN MODE');
    await expect.poll(() => screen.locator('.chip.selected .chip-title').textContent()).toBe('FULLSCREEN');
    expect(await chip.getAttribute('class')).not.toContain('selected');
    expect(await launcher.stored()).toEqual({ ...DEFAULTS, ...READY.settings });
    // The next change starts from the stored record, not from the refused one.
    await page.locator('.chip').filter({ hasText: '480p FAST' }).click();
    const saves = await waitForCalls(launcher, 'save_settings', 2);
    expect(saves[1].args.settings.screenMode).toBe('fullscreen');
  });
});

describe('RESET DEFAULTS', () => {
  const custom = {
    ...READY,
    settings: {
      ...READY.settings,
      guestResolution: '1080p',
      msaaMode: '1x',
      offscreenRtHalfRes: true,
      frameSkip30Fps: true,
      skipIntroLogos: false,
      screenMode: 'original',
      windowFullscreen: false,
    },
  };

  it('returns seven fields to their defaults and keeps the folder', async () => {
    const launcher = await openLauncher(custom);
    const { page } = launcher;
    await openTab(page, 'GENERAL');
    await page.getByRole('button', { name: 'RESET DEFAULTS' }).click();
    const [save] = await waitForCalls(launcher, 'save_settings');
    expect(save.args).toEqual({ settings: { ...DEFAULTS, ...READY.settings } });
    await expect.poll(() => page.locator('.notice').textContent()).toBe('Video and general settings reset to defaults.');
    expect(await card(page, 'SKIP INTRO LOGOS').locator('.chip.selected .chip-title').textContent()).toBe('ON (FAST BOOT)');
  });

  it('does not claim success when the save failed', async () => {
    const launcher = await openLauncher({ ...custom, fail: { save_settings: 'disk full' } });
    const { page } = launcher;
    await openTab(page, 'GENERAL');
    await page.getByRole('button', { name: 'RESET DEFAULTS' }).click();
    await expect.poll(() => page.locator('.notice').textContent()).toBe('Failed to save settings: disk full');
    await page.waitForTimeout(100);
    expect(await page.locator('.notice').textContent()).toBe('Failed to save settings: disk full');
  });
});

describe('updates card', () => {
  it('shows the release address without its scheme and opens it through the native side', async () => {
    const launcher = await openLauncher({ ...READY, fail: { open_releases_page: 'Failed to open browser: not found' } });
    const { page } = launcher;
    await openTab(page, 'GENERAL');
    const updates = card(page, 'UPDATES (VANTRO RELEASES)');
    expect(await updates.locator('.badge').textContent()).toBe(`v${GAME_VERSION}`);
    expect(await updates.locator('.card-line').textContent()).toBe(`Current: v${GAME_VERSION}`);
    expect(await updates.locator('.path').textContent()).not.toMatch(/^[a-z]+:\/\//);
    await updates.getByRole('button', { name: 'OPEN VANTRO RELEASES' }).click();
    await waitForCalls(launcher, 'open_releases_page');
    await expect.poll(() => page.locator('.notice.error').textContent()).toBe('Failed to open browser: not found');
  });
});
