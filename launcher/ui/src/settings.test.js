import { describe, expect, it, vi } from 'vitest';
import {
  DEFAULT_SETTINGS,
  createSettingsSaver,
  dataFolderTitle,
  fileCountText,
  mergeSettings,
  resetToDefaults,
} from './settings.js';

const KEYS = [
  'guestResolution',
  'msaaMode',
  'offscreenRtHalfRes',
  'frameSkip30Fps',
  'skipIntroLogos',
  'screenMode',
  'gameDataPath',
  'onboardingCompleted',
  'windowFullscreen',
];

describe('settings merge', () => {
  const stored = {
    ...DEFAULT_SETTINGS,
    guestResolution: '1080p',
    msaaMode: '1x',
    offscreenRtHalfRes: true,
    frameSkip30Fps: true,
    skipIntroLogos: false,
    screenMode: 'original',
    gameDataPath: '/games/q/_unpacked',
    onboardingCompleted: true,
    windowFullscreen: false,
  };

  it('replaces only the changed fields and keeps the whole record', () => {
    const next = mergeSettings(stored, { screenMode: 'wide16_9' });
    expect(Object.keys(next)).toEqual(KEYS);
    expect(next).toEqual({ ...stored, screenMode: 'wide16_9' });
    expect(stored.screenMode).toBe('original');
  });

  it('reset returns seven fields to their defaults and keeps the folder and the first-run flag', () => {
    expect(resetToDefaults(stored)).toEqual({
      ...DEFAULT_SETTINGS,
      gameDataPath: '/games/q/_unpacked',
      onboardingCompleted: true,
    });
  });
});

// A save function whose calls finish only when the test says so.
function controlledSave() {
  const calls = [];
  const save = vi.fn(
    (record) =>
      new Promise((resolve, reject) => {
        calls.push({ record, resolve, reject });
      }),
  );
  return { save, calls };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('settings saver', () => {
  it('keeps one save in flight and sends only the newest waiting record next', async () => {
    const { save, calls } = controlledSave();
    const saveRecord = createSettingsSaver(save, vi.fn());
    const first = saveRecord({ n: 1 });
    const second = saveRecord({ n: 2 });
    const third = saveRecord({ n: 3 });
    await flush();
    expect(calls.map((c) => c.record)).toEqual([{ n: 1 }]);

    calls[0].resolve();
    await flush();
    expect(calls.map((c) => c.record)).toEqual([{ n: 1 }, { n: 3 }]);
    expect(await first).toBe(true);

    calls[1].resolve();
    expect([await second, await third]).toEqual([true, true]);
    expect(save).toHaveBeenCalledTimes(2);
  });

  it('reports a failed save and gives its outcome only to the callers it carried', async () => {
    const { save, calls } = controlledSave();
    const onFailure = vi.fn();
    const saveRecord = createSettingsSaver(save, onFailure);
    const first = saveRecord({ n: 1 });
    const second = saveRecord({ n: 2 });
    await flush();
    calls[0].reject('disk full');
    expect(await first).toBe(false);
    // A newer record waits, so the page need not show the stored one again.
    expect(onFailure).toHaveBeenCalledWith('disk full', false);

    await flush();
    calls[1].resolve();
    expect(await second).toBe(true);
    expect(onFailure).toHaveBeenCalledTimes(1);
  });

  it('tells whether the failed record was the newest', async () => {
    const { save, calls } = controlledSave();
    const onFailure = vi.fn();
    const saveRecord = createSettingsSaver(save, onFailure);
    const first = saveRecord({ n: 1 });
    await flush();
    calls[0].reject('disk full');
    expect(await first).toBe(false);
    expect(onFailure).toHaveBeenCalledWith('disk full', true);
  });

  it('starts a new save at once when nothing is in flight', async () => {
    const { save, calls } = controlledSave();
    const saveRecord = createSettingsSaver(save, vi.fn());
    const first = saveRecord({ n: 1 });
    await flush();
    calls[0].resolve();
    await first;
    saveRecord({ n: 2 });
    await flush();
    expect(calls.map((c) => c.record)).toEqual([{ n: 1 }, { n: 2 }]);
  });
});

describe('file counts', () => {
  it('use the singular for one file', () => {
    expect([0, 1, 2, 812].map(fileCountText)).toEqual(['0 files', '1 file', '2 files', '812 files']);
  });
});

describe('the data folder heading', () => {
  it('names the recorded folder: _unpacked only for a folder of that name', () => {
    const cases = [
      ['/home/player/.local/share/com.zqrvexo.launcher/_unpacked', 'GAME DATA FOLDER (_unpacked)'],
      ['/games/quorvane/_unpacked/', 'GAME DATA FOLDER (_unpacked)'],
      ['/home/player/zqr/out/build/linux-amd64/Release/demo_title', 'GAME DATA FOLDER (demo_title)'],
      ['/games/quorvane', 'GAME DATA FOLDER (quorvane)'],
      ['/games/_unpacked_old', 'GAME DATA FOLDER (_unpacked_old)'],
      ['/', 'GAME DATA FOLDER (/)'],
      ['', 'GAME DATA FOLDER (_unpacked)'],
    ];
    expect(cases.map(([path]) => dataFolderTitle(path))).toEqual(cases.map(([, title]) => title));
  });
});
