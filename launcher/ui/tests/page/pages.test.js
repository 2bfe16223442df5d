import { describe, expect, it } from 'vitest';
import { GAME_VERSION, READY, openLauncher, rail, waitForCalls } from './harness.js';

const MODS = [
  {
    id: 'hd-stages',
    name: 'HD Stages',
    version: '1.2.0',
    author: 'Mira',
    description: 'Sharper stage textures',
    path: '/home/player/.local/share/com.zqrvexo.launcher/mods/hd-stages',
  },
  {
    id: 'loose',
    name: 'loose',
    version: '\u2014',
    author: 'Unpacked Folder',
    description: '',
    path: '/home/player/.local/share/com.zqrvexo.launcher/mods/loose',
  },
];

const texts = (locator) => locator.evaluateAll((nodes) => nodes.map((n) => n.textContent));

describe('navigation rail', () => {
  it('has Home, Mods, Multiplayer at the top and Settings alone at the bottom; a click clears the notice', async () => {
    const launcher = await openLauncher({ ...READY, fail: { launch_game: 'Quorvane is already running.' } });
    const { page } = launcher;
    const groups = page.getByRole('navigation', { name: 'Launcher navigation' }).locator('.rail-group');
    expect(await texts(groups.nth(0).locator('.tooltip'))).toEqual(['Home', 'Mods', 'Multiplayer']);
    expect(await texts(groups.nth(1).locator('.tooltip'))).toEqual(['Settings']);
    expect(await rail(page, 'Home').getAttribute('aria-current')).toBe('page');

    await rail(page, 'Mods').hover();
    await expect.poll(() => rail(page, 'Mods').locator('.tooltip').isVisible()).toBe(true);

    await page.locator('.play-button').click();
    await expect.poll(() => page.locator('.status-line').textContent()).toBe('Quorvane is already running.');
    await rail(page, 'Settings').click();
    expect(await page.locator('.notice').count()).toBe(0);
    expect(await rail(page, 'Settings').getAttribute('aria-current')).toBe('page');
  });
});

describe('Mods page', () => {
  it('with no mods shows the folder and no installed list', async () => {
    const launcher = await openLauncher({ ...READY, hold: ['list_mods'] });
    const { page } = launcher;
    await rail(page, 'Mods').click();
    const directory = page.locator('.card').first();
    expect(await directory.locator('.card-line').textContent()).toBe('Scanning...');
    expect(await directory.locator('.path').textContent()).toBe('Loading...');
    await launcher.release('list_mods');
    await expect.poll(() => directory.locator('.card-line').textContent()).toBe('0 folder(s) detected');
    expect(await directory.locator('.path').textContent()).toBe('/home/player/.local/share/com.zqrvexo.launcher/mods');
    expect(await page.getByText(/INSTALLED MOD FOLDERS/).count()).toBe(0);
    // The program is named as this platform names it.
    const plans = page.locator('.card').filter({ has: page.getByRole('heading', { name: 'LOAD ORDER & HOT TOGGLE' }) });
    expect(await plans.locator('code').textContent()).toBe('zqr_vexo');
    await launcher.screenshot('mods-empty');
  });

  it('lists two mods in order, with the fallback description and version badges', async () => {
    const launcher = await openLauncher({ ...READY, mods: MODS });
    const { page } = launcher;
    await rail(page, 'Mods').click();
    await expect.poll(() => page.getByRole('heading', { name: 'INSTALLED MOD FOLDERS (2)' }).count()).toBe(1);
    expect(await texts(page.locator('.mod-name'))).toEqual(['HD Stages', 'loose']);
    expect(await texts(page.locator('.mod-detail'))).toEqual([
      'Mira \u2022 Sharper stage textures',
      'Unpacked Folder \u2022 Ready for VFS loader',
    ]);
    expect(await texts(page.locator('.mod-entry .badge'))).toEqual(['v1.2.0', 'v\u2014']);
    expect(await page.locator('.card-line').first().textContent()).toBe('2 folder(s) detected');
    expect(await texts(page.locator('.panel-badges').locator('.badge, button'))).toEqual([
      'MOD LOADER COMING SOON',
      'OPEN MODS FOLDER',
    ]);
    const manifest = page.locator('.card').nth(1);
    expect(await manifest.locator('.card-text').textContent()).toBe(
      'Drop unpacked mod folders containing a mod.json manifest into the directory above. Each package declares its ID, author, version, and asset override paths without modifying original _unpacked/ files.',
    );
    expect(await texts(manifest.locator('.pill'))).toEqual([
      'Non-Destructive Overlays',
      'Texture & Stage Swaps',
      'Sound Bank Patches',
    ]);
    await launcher.screenshot('mods-two');
  });

  it('lists again on each visit and after OPEN MODS FOLDER; a failed open shows its text and does not list', async () => {
    const launcher = await openLauncher(READY);
    const { page } = launcher;
    await rail(page, 'Mods').click();
    await waitForCalls(launcher, 'list_mods', 1);
    await rail(page, 'Home').click();
    await rail(page, 'Mods').click();
    await waitForCalls(launcher, 'list_mods', 2);
    await page.getByRole('button', { name: 'OPEN MODS FOLDER' }).click();
    await waitForCalls(launcher, 'list_mods', 3);
    const names = await launcher.callNames();
    expect(names.slice(-2)).toEqual(['open_mods_folder', 'list_mods']);

    await launcher.fake(() => window.__fake.set('fail', { open_mods_folder: 'Failed to open Explorer: not found' }));
    await page.getByRole('button', { name: 'OPEN MODS FOLDER' }).click();
    await expect.poll(() => page.locator('.notice.error').textContent()).toBe('Failed to open Explorer: not found');
    await page.waitForTimeout(100);
    expect((await launcher.callNames()).filter((n) => n === 'list_mods')).toHaveLength(3);
  });
});

describe('Multiplayer page', () => {
  it('is a fixed announcement that calls nothing and shows no notice', async () => {
    const launcher = await openLauncher({ ...READY, fail: { launch_game: 'no' } });
    const { page } = launcher;
    await page.locator('.play-button').click();
    await expect.poll(() => page.locator('.status-line').count()).toBe(1);
    const before = (await launcher.calls()).length;
    await rail(page, 'Multiplayer').click();
    expect(await page.locator('.panel-titles h1').textContent()).toBe('MULTIPLAYER');
    expect(await page.locator('.subtitle').textContent()).toBe('VORNNET Online Versus & Arcade Crossplay');
    expect(await page.locator('.wordmark').textContent()).toBe('VORNNET ONLINE');
    expect(await page.locator('.wordmark .accent').textContent()).toBe('NET');
    expect(await texts(page.locator('.card h2'))).toEqual([
      expect.stringMatching(/^\S+ ROLLBACK NETCODE$/),
      'PC \u2194 ANDROID CROSSPLAY LOBBIES',
    ]);
    const library = (await page.locator('.card h2').first().textContent()).replace(' ROLLBACK NETCODE', '');
    expect(await page.locator('.banner.feature .card-text').textContent()).toMatch(
      new RegExp(`^Online Crossplay powered by ${library} & a cross-platform DAza Transport Bridge `),
    );
    expect(await page.locator('.notice').count()).toBe(0);
    expect((await launcher.calls()).length).toBe(before);
    await launcher.screenshot('multiplayer');
  });
});

describe('screens', () => {
  it('draws each page for the record', async () => {
    const first = await openLauncher({});
    await first.page.waitForTimeout(300);
    await first.screenshot('first-run-overlay');

    const launcher = await openLauncher({ ...READY, mods: MODS });
    const { page } = launcher;
    expect(await page.locator('.home-logo').getAttribute('alt')).toBe('Quorvane');
    expect(await page.locator('.footer').textContent()).toBe(`v${GAME_VERSION} \u2022 Quorvane`);
    const logo = await page.locator('.home-logo').boundingBox();
    expect(logo.width).toBeLessThan(420.5);
    expect(logo.height).toBeLessThan(225.5);
    const play = await page.locator('.play-button').boundingBox();
    expect(play.height).toBe(62);
    expect(play.width).toBeLessThanOrEqual(320);
    await page.waitForTimeout(300);
    await launcher.screenshot('home');
    for (const tab of ['VIDEO', 'GENERAL', 'DATA']) {
      await rail(page, 'Settings').click();
      await page.getByRole('tab', { name: tab }).click();
      await page.waitForTimeout(250);
      await launcher.screenshot(`settings-${tab.toLowerCase()}`);
    }
  });
});
