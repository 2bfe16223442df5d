// Stands in for the native launcher inside the page (injected before the
// page's scripts). It answers the commands the way the native side does, keeps
// its settings file in memory, and records every call. Tests shape it through
// window.__FAKE_CONFIG__ and steer it through window.__fake:
//   fail:   { command: 'failure text' }       reject that command
//   hold:   ['command', ...]                  answer only on __fake.release()
//   dirs:   { path: { resolvedPath, fileCount, totalBytes } }   valid folders
//   picks:  [folder or null, ...]             answers of the folder picker
//   confirm: true or false                    answer of the confirmation box
//   mods, cache, settings, listenFails, exitAfterLaunch
(() => {
  const config = window.__FAKE_CONFIG__ || {};
  const APP_DATA = '/home/player/.local/share/com.zqrvexo.launcher';
  const DEFAULTS = {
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
  const copy = (value) => (value === undefined ? value : JSON.parse(JSON.stringify(value)));

  const state = {
    calls: [],
    dialogs: [],
    stored: { ...DEFAULTS, ...(config.settings || {}) },
    status: { running: false, pid: null, exitCode: null, message: '' },
    listeners: new Map(),
    held: [],
    nextPid: 4242,
  };

  function validate(path) {
    const trimmed = String(path).trim();
    if (trimmed === '') {
      return { valid: false, resolvedPath: '', fileCount: 0, totalBytes: 0, message: 'No game data folder configured.' };
    }
    const dir = (config.dirs || {})[trimmed];
    if (!dir) {
      return {
        valid: false,
        resolvedPath: trimmed,
        fileCount: 0,
        totalBytes: 0,
        message: 'default.xex was not found in the selected folder or its _unpacked subfolder.',
      };
    }
    return {
      valid: true,
      resolvedPath: dir.resolvedPath || trimmed,
      fileCount: dir.fileCount,
      totalBytes: dir.totalBytes,
      message: `Valid Quorvane VEXO folder (${dir.fileCount} ${dir.fileCount === 1 ? 'file' : 'files'}).`,
    };
  }

  function emit(name, payload) {
    for (const callback of state.listeners.get(name) || []) callback({ event: name, payload: copy(payload) });
  }

  function endGame(exitCode) {
    const message = exitCode === 0 ? 'Game exited cleanly.' : `Game exited with code ${exitCode}.`;
    state.status = { running: false, pid: null, exitCode: null, message };
    emit('game-status', { running: false, pid: null, exitCode, message });
  }

  const commands = {
    load_settings: () => copy(state.stored),
    save_settings: ({ settings }) => {
      state.stored = { ...DEFAULTS, ...settings };
      return copy(state.stored);
    },
    validate_game_dir: ({ path }) => validate(path),
    import_game_dir: ({ sourcePath }) => {
      const checked = validate(sourcePath);
      if (!checked.valid) throw checked.message;
      const target = `${APP_DATA}/_unpacked`;
      state.stored = { ...state.stored, gameDataPath: target, onboardingCompleted: true };
      return {
        valid: true,
        resolvedPath: target,
        fileCount: checked.fileCount,
        totalBytes: checked.totalBytes,
        message: `Imported ${checked.fileCount} ${checked.fileCount === 1 ? 'file' : 'files'} into launcher storage.`,
      };
    },
    delete_game_data: () => {
      state.stored = { ...state.stored, gameDataPath: '' };
      return copy(state.stored);
    },
    clear_shader_cache: () => copy(config.cache || { deletedFiles: 0, freedBytes: 0 }),
    launch_game: () => {
      if (state.status.running) throw 'Quorvane is already starting or running.';
      const pid = state.nextPid++;
      const status = { running: true, pid, exitCode: null, message: 'Running Quorvane (1280\u00d7720)' };
      state.status = { running: true, pid, exitCode: null, message: status.message };
      emit('game-status', status);
      // A game that ends before its launch has been answered.
      if (config.exitAfterLaunch != null) endGame(config.exitAfterLaunch);
      return status;
    },
    get_game_status: () => ({ ...copy(state.status), exitCode: null }),
    list_mods: () => ({ modsDir: `${APP_DATA}/mods`, mods: copy(config.mods || []) }),
    open_mods_folder: () => `${APP_DATA}/mods`,
    open_releases_page: () => null,
  };

  function answer(name, args) {
    const failure = (config.fail || {})[name];
    if (failure !== undefined) return Promise.reject(failure);
    const command = commands[name];
    if (!command) return Promise.reject(`Command ${name} not found`);
    try {
      return Promise.resolve(command(args || {}));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  window.__ZQR__ = {
    invoke(name, args) {
      state.calls.push({ name, args: copy(args) });
      if ((config.hold || []).includes(name)) {
        return new Promise((resolve, reject) => state.held.push({ name, args, resolve, reject }));
      }
      return answer(name, args);
    },
    listen(name, callback) {
      if (config.listenFails) return Promise.reject('event channel unavailable');
      if (!state.listeners.has(name)) state.listeners.set(name, new Set());
      state.listeners.get(name).add(callback);
      return Promise.resolve(() => state.listeners.get(name).delete(callback));
    },
    dialog: {
      open(options) {
        state.dialogs.push({ kind: 'open', options: copy(options) });
        const picks = config.picks || [];
        return Promise.resolve(picks.length ? picks.shift() : null);
      },
      confirm(message, options) {
        state.dialogs.push({ kind: 'confirm', message, options: copy(options) });
        return Promise.resolve(config.confirm !== undefined ? config.confirm : true);
      },
    },
  };

  window.__fake = {
    get calls() {
      return copy(state.calls);
    },
    get dialogs() {
      return copy(state.dialogs);
    },
    get stored() {
      return copy(state.stored);
    },
    get heldCount() {
      return state.held.length;
    },
    listenerCount: (name) => (state.listeners.get(name) || new Set()).size,
    emit,
    endGame,
    // Answers the oldest held call of a command, normally or with a failure text.
    release(name, failure) {
      const index = state.held.findIndex((h) => h.name === name);
      if (index < 0) throw new Error(`no held call of ${name}`);
      const [held] = state.held.splice(index, 1);
      if (failure !== undefined) held.reject(failure);
      else answer(held.name, held.args).then(held.resolve, held.reject);
    },
    set(key, value) {
      config[key] = value;
    },
  };
})();
