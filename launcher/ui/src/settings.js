// The settings record as the page knows it, its option tables, and the saver
// that keeps the settings file in step with the page.

export const DEFAULT_SETTINGS = Object.freeze({
  guestResolution: '720p',
  msaaMode: 'game',
  offscreenRtHalfRes: false,
  frameSkip30Fps: false,
  skipIntroLogos: true,
  screenMode: 'fullscreen',
  gameDataPath: '',
  onboardingCompleted: false,
  windowFullscreen: true,
});

export const SCREEN_MODE_OPTIONS = [
  { value: 'original', title: '4:3 ORIGINAL', line: 'Original 4:3 + borders' },
  { value: 'wide16_9', title: '16:9 WIDE', line: 'No blue borders' },
  { value: 'fullscreen', title: 'FULLSCREEN', line: 'Edge-to-edge display' },
];

export const RESOLUTION_OPTIONS = [
  { value: '480p', title: '480p FAST', line: '800\u00d7480 (1\u20132 Bands)' },
  { value: '720p', title: '720p BALANCED', line: '1280\u00d7720 (1\u20133 Bands)' },
  { value: '1080p', title: '1080p ULTRA', line: '1920\u00d71080 (2\u20137 Bands)' },
];

export const MSAA_OPTIONS = [
  { value: 'game', title: 'GAME DEFAULT (4x)', line: 'Crisp arcade anti-aliasing' },
  { value: '1x', title: '1x OFF (FAST)', line: 'Best for older / iGPU PCs' },
];

export const OFFSCREEN_OPTIONS = [
  { value: false, title: 'FULL (1.0x)', line: 'Original offscreen resolution' },
  { value: true, title: 'HALF (0.5x)', line: 'Lower GPU fillrate load' },
];

export const FRAME_SKIP_OPTIONS = [
  { value: false, title: 'OFF', line: 'Full 60 FPS presentation' },
  { value: true, title: 'ON', line: '30 FPS display / 60 Hz sim' },
];

export const WINDOW_OPTIONS = [
  { value: false, title: 'WINDOWED', line: 'Standard desktop window' },
  { value: true, title: 'BORDERLESS FULLSCREEN', line: 'Instant Alt+Tab fullscreen' },
];

export const INTRO_OPTIONS = [
  { value: true, title: 'ON (FAST BOOT)', line: 'Jump straight to Title Screen' },
  { value: false, title: 'OFF (ORIGINAL)', line: 'Play VORN & warning screens' },
];

// The record that RESET DEFAULTS saves: every default except the folder in
// use and the first-run flag, which keep their current values.
export function resetToDefaults(current) {
  return {
    ...DEFAULT_SETTINGS,
    gameDataPath: current.gameDataPath,
    onboardingCompleted: current.onboardingCompleted,
  };
}

export function mergeSettings(current, changes) {
  return { ...current, ...changes };
}

// Sends whole settings records to save_settings one at a time. While a save
// is in flight only the newest record waits; older waiting records are
// dropped, since the newest one carries all their changes. Each caller's
// promise settles with true or false: the outcome of the save that wrote its
// change. A failed save is also reported through onFailure with its text and
// whether it was the newest record (no newer one waits to be saved), so the
// page can show what is stored again.
export function createSettingsSaver(save, onFailure) {
  let inFlight = false;
  let waiting = null; // { record, callers: [resolve] }

  async function pump() {
    if (inFlight || !waiting) return;
    const job = waiting;
    waiting = null;
    inFlight = true;
    let ok = true;
    try {
      await save(job.record);
    } catch (error) {
      ok = false;
      onFailure(error, waiting === null);
    }
    inFlight = false;
    for (const resolve of job.callers) resolve(ok);
    pump();
  }

  return function saveRecord(record) {
    return new Promise((resolve) => {
      if (waiting) {
        waiting.record = record;
        waiting.callers.push(resolve);
      } else {
        waiting = { record, callers: [resolve] };
      }
      pump();
    });
  };
}

// The DATA tab's heading over the recorded folder: it names that folder, so
// that "_unpacked" stands there only over a folder of that name (the
// launcher's stored copy, or the player's own _unpacked folder), never over
// another one such as the demo title folder. With no folder recorded it says
// which folder to choose.
export function dataFolderTitle(path) {
  const trimmed = path.replace(/\/+$/, '');
  const name = path === '' ? '_unpacked' : trimmed === '' ? '/' : trimmed.slice(trimmed.lastIndexOf('/') + 1);
  return `GAME DATA FOLDER (${name})`;
}

// "N files", with the singular for one.
export function fileCountText(count) {
  return `${count} ${count === 1 ? 'file' : 'files'}`;
}
