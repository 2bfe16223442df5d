// Opens the built front end in headless Chromium with the fake native bridge.
// Pages are served from dist/ through request interception under a made-up
// origin; any other request is refused and counted, so a test fails when the
// page reaches for the network.
import { mkdirSync, readFileSync } from 'node:fs';
import { dirname, extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, afterEach, beforeAll, expect } from 'vitest';
import { startBrowser } from '../../scripts/chromium.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const dist = join(root, 'dist');
export const artifacts = join(root, 'test-artifacts');
const ORIGIN = 'http://launcher.test';
const FAKE_BRIDGE = readFileSync(join(root, 'tests/page/fake_bridge.js'), 'utf8');
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.jpg': 'image/jpeg' };

// The project version of the top-level CMakeLists.txt: the game's, which the launcher shows.
export const GAME_VERSION = /^project\(zqr_vexo VERSION ([0-9.]+)/m.exec(
  readFileSync(join(root, '..', '..', 'CMakeLists.txt'), 'utf8'),
)[1];

export const DEFAULTS = {
  guestResolution: '720p',
  msaaMode: 'game',
  offscreenRtHalfRes: false,
  frameSkip30Fps: false,
  skipIntroLogos: true,
  screenMode: 'fullscreen',
  gameDataPath: '',
  onboardingCompleted: false,
  windowFullscreen: true,
};

// A player who has set up a valid folder already.
export const READY = {
  settings: { gameDataPath: '/games/quorvane/_unpacked', onboardingCompleted: true },
  dirs: { '/games/quorvane/_unpacked': { fileCount: 812, totalBytes: 3 * 1024 ** 3 } },
};

let browser;
const opened = [];

beforeAll(async () => {
  browser = await startBrowser();
  mkdirSync(artifacts, { recursive: true });
});

afterAll(async () => {
  await browser?.close();
});

afterEach(async () => {
  for (const launcher of opened.splice(0)) {
    const { outside, errors } = launcher;
    await launcher.page.close();
    expect(outside, 'requests outside the embedded files').toEqual([]);
    expect(errors, 'script errors in the page').toEqual([]);
  }
});

// Opens the launcher page with the fake bridge configured by `config` and
// waits until the start-up sequence has subscribed to "game-status" (or, with
// a failing subscription, until loading has finished).
export async function openLauncher(config = {}, { waitForStartup = true } = {}) {
  const page = await browser.context.newPage();
  const launcher = { page, outside: [], errors: [] };
  opened.push(launcher);
  page.on('pageerror', (error) => launcher.errors.push(String(error)));
  await page.route('**/*', async (route) => {
    const url = new URL(route.request().url());
    const path = url.pathname === '/' ? '/index.html' : url.pathname;
    if (url.origin !== ORIGIN) {
      launcher.outside.push(route.request().url());
      return route.abort();
    }
    try {
      const body = readFileSync(join(dist, path));
      return route.fulfill({ status: 200, body, contentType: TYPES[extname(path)] || 'application/octet-stream' });
    } catch {
      launcher.outside.push(route.request().url());
      return route.fulfill({ status: 404, body: '' });
    }
  });
  await page.addInitScript({ content: `window.__FAKE_CONFIG__ = ${JSON.stringify(config)};\n${FAKE_BRIDGE}` });
  await page.goto(`${ORIGIN}/`);
  if (waitForStartup) {
    if (config.listenFails || config.fail?.load_settings || config.hold?.includes('load_settings')) {
      await page.waitForFunction(() => window.__fake.calls.length >= 2);
    } else {
      await page.waitForFunction(() => window.__fake.listenerCount('game-status') === 1);
    }
  }
  return Object.assign(launcher, {
    calls: () => page.evaluate(() => window.__fake.calls),
    callNames: async () => (await page.evaluate(() => window.__fake.calls)).map((c) => c.name),
    stored: () => page.evaluate(() => window.__fake.stored),
    fake: (fn, arg) => page.evaluate(fn, arg),
    release: (name, failure) => page.evaluate(([n, f]) => window.__fake.release(n, f), [name, failure]),
    screenshot: (name) => page.screenshot({ path: join(artifacts, `${name}.png`) }),
  });
}

// Waits until the fake has recorded `count` calls of `name`; returns them.
export async function waitForCalls(launcher, name, count = 1) {
  await launcher.page.waitForFunction(
    ([n, c]) => window.__fake.calls.filter((call) => call.name === n).length >= c,
    [name, count],
  );
  return (await launcher.calls()).filter((call) => call.name === name);
}

export function rail(page, label) {
  return page.getByRole('navigation', { name: 'Launcher navigation' }).getByRole('button', { name: label, exact: true });
}

export const playButton = (page) => page.locator('.play-button');
