// Starts the real launcher under Xvfb in a throw-away home and checks that its
// window shows the front end and that commands travel through the real bridge.
//
// Two runs:
//  - a fresh home: the window paints more than a bare background, the first
//    call (load_settings) creates the app data folder, and once its answer is
//    back the first-run overlay covers the gold PLAY button;
//  - a home whose settings file says the first run is done: the PLAY button
//    stays uncovered after the answer has had time to arrive, which only
//    happens when load_settings returned the stored record to the page.
//
// Usage: node scripts/window_check.mjs RESULT.json
// Writes { passed, failed, skipped } to RESULT.json and the screens to
// test-artifacts/. Skips when the launcher is not built or xvfb-run is missing.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { decodeXwd, encodePng } from './xwd.mjs';

const uiRoot = join(dirname(fileURLToPath(import.meta.url)), '..');
const repoRoot = join(uiRoot, '..', '..');
// ZQR_LAUNCHER_BIN points the check at a launcher built elsewhere.
const launcherBin =
  process.env.ZQR_LAUNCHER_BIN || join(repoRoot, 'out/build/linux-amd64/Release/launcher/zqr_vexo_launcher_pc');
const artifacts = join(uiRoot, 'test-artifacts');
const resultFile = process.argv[2];
const APP_ID = 'com.zqrvexo.launcher';
const START_TIMEOUT_MS = 60000;
const SAMPLE_MS = 500;
// Uncovered, the PLAY button and the logo give some 20,000 gold pixels; with the
// overlay over it only the logo's gold lettering (under 2,000) is left.
const GOLD_UNCOVERED = 8000;

function finish(result) {
  if (resultFile) writeFileSync(resultFile, JSON.stringify(result));
  process.exit(result.failed ? 1 : 0);
}

function skip(reason) {
  console.log(`window check skipped: ${reason}`);
  finish({ passed: 0, failed: 0, skipped: 1 });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// What the screen shows, in the few numbers the checks need.
function measure(screen) {
  const colours = new Set();
  let gold = 0;
  const { rgb } = screen;
  for (let i = 0; i < rgb.length; i += 3) {
    const r = rgb[i];
    const g = rgb[i + 1];
    const b = rgb[i + 2];
    colours.add(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
    if (r > 200 && g > 110 && g < 225 && b < 90) gold += 1;
  }
  return { colours: colours.size, gold };
}

function readScreen(fbdir) {
  try {
    return decodeXwd(readFileSync(join(fbdir, 'Xvfb_screen0')));
  } catch {
    return null;
  }
}

// Runs the launcher until `done(sample, elapsed)` says yes or the time is up.
async function runLauncher(name, home, done) {
  const fbdir = join(home, 'fb');
  mkdirSync(fbdir);
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_CACHE_HOME: join(home, 'cache'),
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    NO_AT_BRIDGE: '1',
    GDK_BACKEND: 'x11',
    LIBGL_ALWAYS_SOFTWARE: '1',
  };
  const child = spawn('xvfb-run', ['-a', '-s', `-screen 0 1280x800x24 -fbdir ${fbdir}`, launcherBin], {
    env,
    detached: true,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  let exited = null;
  child.on('exit', (code, signal) => (exited = signal || code));

  const started = Date.now();
  let screen = null;
  let verdict = null;
  while (Date.now() - started < START_TIMEOUT_MS && exited === null) {
    await sleep(SAMPLE_MS);
    screen = readScreen(fbdir) || screen;
    if (!screen) continue;
    verdict = done(measure(screen), Date.now() - started);
    if (verdict) break;
  }
  // End the launcher and its Xvfb: the process group that this run started.
  try {
    process.kill(-child.pid, 'SIGTERM');
  } catch {
    // Already gone.
  }
  await sleep(300);
  try {
    process.kill(-child.pid, 'SIGKILL');
  } catch {
    // Already gone.
  }
  if (screen) writeFileSync(join(artifacts, `window-${name}.png`), encodePng(screen));
  return { verdict, exited, output, screen };
}

class CheckFailure extends Error {
  constructor(message, run) {
    super(message);
    this.run = run;
  }
}

function fail(message, run) {
  throw new CheckFailure(message, run);
}

if (!existsSync(launcherBin)) skip(`the launcher is not built (${launcherBin})`);
if (spawnSync('sh', ['-c', 'command -v xvfb-run'], { stdio: 'ignore' }).status !== 0) skip('xvfb-run is not installed');
mkdirSync(artifacts, { recursive: true });

const homes = [];
const newHome = () => {
  const home = mkdtempSync(join(tmpdir(), 'zqr-launcher-home-'));
  homes.push(home);
  return home;
};

async function check() {
  const painted = (m) => m.colours >= 64;

  // Fresh home: painted, the app data folder made by load_settings, then the overlay.
  const fresh = newHome();
  const appData = join(fresh, 'data', APP_ID);
  let firstPaint = null;
  let coveredSamples = 0;
  const freshRun = await runLauncher('first-run', fresh, (m, elapsed) => {
    if (!painted(m)) return null;
    firstPaint ??= elapsed;
    // Two samples in a row, so that a page still fading in does not count.
    coveredSamples = m.gold < GOLD_UNCOVERED ? coveredSamples + 1 : 0;
    return existsSync(appData) && coveredSamples >= 2 ? { overlayAfter: elapsed - firstPaint } : null;
  });
  if (!freshRun.screen) fail('no screen was captured', freshRun);
  if (!freshRun.verdict) {
    const m = measure(freshRun.screen);
    if (!painted(m)) fail(`the window shows only ${m.colours} colours: the front end did not paint`, freshRun);
    if (!existsSync(appData)) fail(`load_settings never reached the native side (${appData} is missing)`, freshRun);
    fail('the first-run overlay did not appear, so no command answer reached the page', freshRun);
  }

  // First run done: PLAY must still be uncovered once the stored record has
  // had ample time to come back (three times what the overlay took above).
  const seeded = newHome();
  const seededData = join(seeded, 'data', APP_ID);
  mkdirSync(seededData, { recursive: true });
  writeFileSync(join(seededData, 'zqr_settings.json'), JSON.stringify({ onboardingCompleted: true }));
  const settle = Math.max(3000, 3 * freshRun.verdict.overlayAfter);
  let seededPaint = null;
  const seededRun = await runLauncher('home', seeded, (m, elapsed) => {
    if (!painted(m)) return null;
    seededPaint ??= elapsed;
    return elapsed - seededPaint >= settle ? m : null;
  });
  if (!seededRun.verdict) fail('the window did not paint in time', seededRun);
  if (seededRun.verdict.gold < GOLD_UNCOVERED) fail('the stored settings did not reach the page: the overlay covers PLAY', seededRun);
}

let result;
try {
  await check();
  console.log('window check passed: the front end paints and load_settings makes the round trip');
  result = { passed: 1, failed: 0, skipped: 0 };
} catch (error) {
  console.log(`window check failed: ${error.message}`);
  if (error.run?.output) console.log(error.run.output.split('\n').slice(-20).join('\n'));
  if (!(error instanceof CheckFailure)) console.log(error.stack);
  result = { passed: 0, failed: 1, skipped: 0 };
} finally {
  for (const home of homes) rmSync(home, { recursive: true, force: true });
}
finish(result);
