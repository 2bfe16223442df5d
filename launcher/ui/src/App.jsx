import { useCallback, useEffect, useRef, useState } from 'react';
import { confirmWarning, failureText, invoke, listen, pickFolder } from './bridge.js';
import { formatSize } from './format.js';
import {
  DEFAULT_SETTINGS,
  FRAME_SKIP_OPTIONS,
  INTRO_OPTIONS,
  MSAA_OPTIONS,
  OFFSCREEN_OPTIONS,
  RESOLUTION_OPTIONS,
  SCREEN_MODE_OPTIONS,
  WINDOW_OPTIONS,
  createSettingsSaver,
  dataFolderTitle,
  fileCountText,
  mergeSettings,
  resetToDefaults,
} from './settings.js';
import { CubeIcon, FolderIcon, GearIcon, GlobeIcon, HomeIcon, PlayIcon } from './icons.jsx';
import logoUrl from './assets/launcher_logo.png';

// The game's version (the project version), set by the build.
const VERSION = __GAME_VERSION__;
const RELEASES_URL = __RELEASES_URL__;
const RELEASES_ADDRESS = RELEASES_URL.replace(/^[a-z][a-z0-9+.-]*:\/\//i, '');
const NETCODE_NAME = 'TIDEFRAME';

const FOLDER_PICKER_TITLE = 'Select Quorvane _unpacked Folder (containing default.xex)';
const DELETE_TITLE = 'Delete Game Data';
const DELETE_MESSAGE = 'Remove the configured game data path and delete any launcher-imported _unpacked files?';

const INITIAL_STATUS = { running: false, pid: null, exitCode: null, message: '' };
const POLL_INTERVAL_MS = 1000;

const RAIL_TOP = [
  { page: 'home', label: 'Home', Icon: HomeIcon },
  { page: 'mods', label: 'Mods', Icon: CubeIcon },
  { page: 'multiplayer', label: 'Multiplayer', Icon: GlobeIcon },
];
const RAIL_BOTTOM = [{ page: 'settings', label: 'Settings', Icon: GearIcon }];

export default function App() {
  const [settings, setSettings] = useState(DEFAULT_SETTINGS);
  const [loaded, setLoaded] = useState(false);
  const [page, setPage] = useState('home');
  const [settingsTab, setSettingsTab] = useState('video');
  const [validation, setValidation] = useState(null);
  const [gameStatus, setGameStatus] = useState(INITIAL_STATUS);
  const [modList, setModList] = useState(null);
  const [busyText, setBusyText] = useState(null);
  const [notice, setNotice] = useState(null);
  const [launching, setLaunching] = useState(false);
  const [statusEventsLost, setStatusEventsLost] = useState(false);

  // Read and written without waiting for a re-draw: the settings that the next
  // change merges into, the launch flag that refuses a second PLAY click, and
  // the launch_game calls still waiting for their answer.
  const settingsRef = useRef(DEFAULT_SETTINGS);
  const launchRequested = useRef(false);
  const pendingLaunches = useRef(new Set());

  const showNotice = useCallback((text, isError) => setNotice({ text, isError }), []);

  const applySettings = useCallback((record) => {
    settingsRef.current = record;
    setSettings(record);
  }, []);

  // The record last known to be in the settings file (loaded or saved), and
  // a count of the changes made on the page, so that a failed save shows the
  // stored record again unless a newer change has been made since.
  const storedRef = useRef(DEFAULT_SETTINGS);
  const changeCount = useRef(0);

  const showStoredSettings = useCallback(async () => {
    const before = changeCount.current;
    let stored = storedRef.current;
    try {
      stored = await invoke('load_settings', {});
      storedRef.current = stored;
    } catch {
      // The last record known to be stored is shown.
    }
    if (changeCount.current === before) applySettings(stored);
  }, [applySettings]);

  const saverRef = useRef(null);
  if (!saverRef.current) {
    saverRef.current = createSettingsSaver(
      async (record) => {
        await invoke('save_settings', { settings: record });
        storedRef.current = record;
      },
      (error, newest) => {
        showNotice(`Failed to save settings: ${failureText(error)}`, true);
        if (newest) showStoredSettings();
      },
    );
  }

  // Shows the change at once and saves the whole record; resolves with
  // whether the save that carried this change succeeded. A failed save puts
  // the stored record back on the page.
  const updateSettings = useCallback(
    (changes) => {
      const next = mergeSettings(settingsRef.current, changes);
      changeCount.current += 1;
      applySettings(next);
      return saverRef.current(next);
    },
    [applySettings],
  );

  const checkFolder = useCallback(async (path) => {
    try {
      const result = await invoke('validate_game_dir', { path });
      setValidation(result);
      return result;
    } catch {
      setValidation(null);
      return null;
    }
  }, []);

  const refreshMods = useCallback(async () => {
    try {
      setModList(await invoke('list_mods', {}));
    } catch {
      // The previous list stays.
    }
  }, []);

  const gameEnded = useCallback(() => {
    // An answer of launch_game that is still on its way belongs to a game
    // that has now ended; it must not bring back the running state.
    for (const attempt of pendingLaunches.current) attempt.ended = true;
    launchRequested.current = false;
    setLaunching(false);
  }, []);

  const onGameStatus = useCallback(
    (status) => {
      setGameStatus(status);
      if (!status.running) {
        gameEnded();
        if (status.exitCode != null && status.exitCode !== 0) showNotice(status.message, true);
      }
    },
    [gameEnded, showNotice],
  );

  // Start-up: load, check the stored folder, then follow the game's state.
  useEffect(() => {
    let active = true;
    let unlisten = null;
    (async () => {
      const [stored, status] = await Promise.allSettled([
        invoke('load_settings', {}),
        invoke('get_game_status', {}),
      ]);
      if (!active) return;
      if (stored.status === 'fulfilled' && status.status === 'fulfilled') {
        storedRef.current = stored.value;
        applySettings(stored.value);
        setGameStatus(status.value);
        await checkFolder(stored.value.gameDataPath);
        if (!active) return;
      }
      setLoaded(true);
      try {
        const stop = await listen('game-status', (event) => onGameStatus(event.payload));
        if (active) unlisten = stop;
        else stop();
      } catch {
        if (active) setStatusEventsLost(true);
      }
    })();
    return () => {
      active = false;
      if (unlisten) unlisten();
    };
  }, [applySettings, checkFolder, onGameStatus]);

  // Without the event, ask for the game's state once a second while a launch
  // is under way or the game runs, so that its end is still noticed.
  const polling = statusEventsLost && (launching || gameStatus.running);
  useEffect(() => {
    if (!polling) return undefined;
    let stopped = false;
    let asking = false;
    const timer = setInterval(async () => {
      // While launch_game has not answered, the stored state cannot tell a
      // game that has not started yet from one that has already ended.
      if (asking || pendingLaunches.current.size > 0) return;
      asking = true;
      try {
        const status = await invoke('get_game_status', {});
        if (stopped || pendingLaunches.current.size > 0) return;
        setGameStatus(status);
        if (!status.running) gameEnded();
      } catch {
        // Try again on the next tick.
      } finally {
        asking = false;
      }
    }, POLL_INTERVAL_MS);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
  }, [polling, gameEnded]);

  useEffect(() => {
    if (page === 'mods') refreshMods();
  }, [page, refreshMods]);

  const goTo = (target) => {
    setNotice(null);
    setPage(target);
  };

  const chooseFolder = async (importing) => {
    let folder;
    try {
      folder = await pickFolder(FOLDER_PICKER_TITLE);
    } catch {
      folder = null;
    }
    if (typeof folder !== 'string') return;
    setNotice(null);
    try {
      if (importing) {
        setBusyText('Copying Quorvane game files...');
        const result = await invoke('import_game_dir', { sourcePath: folder });
        const stored = await invoke('load_settings', {});
        storedRef.current = stored;
        applySettings(stored);
        setValidation(result);
        showNotice(result.message, false);
      } else {
        setBusyText('Validating selected folder...');
        const result = await invoke('validate_game_dir', { path: folder });
        // The check describes the chosen folder: the page's validation, which the badges and
        // PLAY follow, stays that of the recorded folder until the chosen one is recorded.
        if (!result.valid) {
          showNotice(result.message, true);
        } else {
          const saved = await updateSettings({ gameDataPath: result.resolvedPath, onboardingCompleted: true });
          if (saved) {
            setValidation(result);
            showNotice(`Game folder ready (${fileCountText(result.fileCount)}).`, false);
          }
        }
      }
    } catch (error) {
      showNotice(failureText(error), true);
    }
    setBusyText(null);
  };

  const skipOnboarding = () => {
    setNotice(null);
    updateSettings({ onboardingCompleted: true });
  };

  const play = async () => {
    if (launchRequested.current || launching || gameStatus.running) return;
    setNotice(null);
    if (!validation || !validation.valid) {
      setPage('settings');
      setSettingsTab('data');
      showNotice('Select your _unpacked game folder containing default.xex to play.', true);
      return;
    }
    launchRequested.current = true;
    setLaunching(true);
    const attempt = { ended: false };
    pendingLaunches.current.add(attempt);
    try {
      const status = await invoke('launch_game', {});
      if (!attempt.ended) setGameStatus(status);
    } catch (error) {
      if (!attempt.ended) {
        launchRequested.current = false;
        setLaunching(false);
      }
      showNotice(failureText(error), true);
    } finally {
      pendingLaunches.current.delete(attempt);
    }
  };

  const clearShaderCache = async () => {
    setBusyText('Clearing Vulkan shader cache...');
    try {
      const result = await invoke('clear_shader_cache', {});
      if (result.deletedFiles > 0) {
        showNotice(`Cleared ${result.deletedFiles} cached file(s) (${formatSize(result.freedBytes)}).`, false);
      } else {
        showNotice('Shader cache is already clean.', false);
      }
    } catch (error) {
      showNotice(failureText(error), true);
    }
    setBusyText(null);
  };

  const deleteGameData = async () => {
    let confirmed;
    try {
      confirmed = await confirmWarning(DELETE_MESSAGE, DELETE_TITLE);
    } catch {
      confirmed = false;
    }
    if (confirmed !== true) return;
    setBusyText('Removing game data...');
    try {
      const stored = await invoke('delete_game_data', {});
      storedRef.current = stored;
      applySettings(stored);
      await checkFolder('');
      showNotice('Game data removed.', false);
    } catch (error) {
      showNotice(failureText(error), true);
    }
    setBusyText(null);
  };

  const resetDefaults = async () => {
    const saved = await updateSettings(resetToDefaults(settingsRef.current));
    if (saved) showNotice('Video and general settings reset to defaults.', false);
  };

  const openModsFolder = async () => {
    try {
      await invoke('open_mods_folder', {});
    } catch (error) {
      showNotice(failureText(error), true);
      return;
    }
    refreshMods();
  };

  const openReleases = async () => {
    try {
      await invoke('open_releases_page', {});
    } catch (error) {
      showNotice(failureText(error), true);
    }
  };

  const dataReady = Boolean(validation?.valid);
  const showOverlay = loaded && !settings.onboardingCompleted && !dataReady;
  const busy = busyText != null;

  return (
    <div className="launcher">
      <Backdrop />
      <nav className="rail" aria-label="Launcher navigation">
        <div className="rail-group">
          {RAIL_TOP.map((item) => (
            <RailButton key={item.page} item={item} current={page === item.page} onClick={() => goTo(item.page)} />
          ))}
        </div>
        <div className="rail-group">
          {RAIL_BOTTOM.map((item) => (
            <RailButton key={item.page} item={item} current={page === item.page} onClick={() => goTo(item.page)} />
          ))}
        </div>
      </nav>
      <main className="content">
        {page === 'home' && (
          <HomePage gameStatus={gameStatus} launching={launching} busy={busy} notice={notice} onPlay={play} />
        )}
        {page === 'mods' && <ModsPage modList={modList} notice={notice} onOpenFolder={openModsFolder} />}
        {page === 'multiplayer' && <MultiplayerPage />}
        {page === 'settings' && (
          <SettingsPage
            tab={settingsTab}
            onTab={setSettingsTab}
            settings={settings}
            validation={validation}
            busyText={busyText}
            notice={notice}
            onChange={updateSettings}
            onReset={resetDefaults}
            onOpenReleases={openReleases}
            onChooseFolder={() => chooseFolder(false)}
            onImport={() => chooseFolder(true)}
            onClearCache={clearShaderCache}
            onDelete={deleteGameData}
          />
        )}
      </main>
      {page === 'home' && <footer className="footer">{`v${VERSION} \u2022 Quorvane`}</footer>}
      {showOverlay && (
        <FirstRunOverlay
          busyText={busyText}
          notice={notice}
          onChoose={() => chooseFolder(false)}
          onSkip={skipOnboarding}
        />
      )}
    </div>
  );
}

function Backdrop() {
  return (
    <div className="backdrop" aria-hidden="true">
      <div className="backdrop-picture" />
      <div className="backdrop-vignette" />
      <div className="backdrop-scanlines" />
      <div className="backdrop-grid" />
      <svg className="backdrop-band" viewBox="0 0 1080 640" preserveAspectRatio="none">
        <defs>
          <linearGradient id="band-fill" x1="0" y1="0" x2="1" y2="1">
            <stop offset="0" stopColor="#3fa2ff" stopOpacity="0" />
            <stop offset="0.5" stopColor="#3fa2ff" stopOpacity="0.28" />
            <stop offset="1" stopColor="#ff9d2e" stopOpacity="0.22" />
          </linearGradient>
        </defs>
        <path d="M1080 0 L900 0 C760 180 760 430 880 640 L1080 640 Z" fill="url(#band-fill)" />
        <path d="M940 0 C800 190 805 440 925 640" fill="none" stroke="#8fd0ff" strokeOpacity="0.45" strokeWidth="2" />
        <path d="M990 0 C870 200 875 430 975 640" fill="none" stroke="#ffb347" strokeOpacity="0.35" strokeWidth="1.5" />
      </svg>
    </div>
  );
}

function RailButton({ item, current, onClick }) {
  const { Icon, label } = item;
  return (
    <button
      type="button"
      className={`rail-button${current ? ' current' : ''}`}
      aria-label={label}
      aria-current={current ? 'page' : undefined}
      onClick={onClick}
    >
      <Icon />
      <span className="tooltip" role="tooltip">
        {label}
      </span>
    </button>
  );
}

function NoticeBanner({ notice }) {
  if (!notice) return null;
  return (
    <div className={`banner notice${notice.isError ? ' error' : ''}`} role={notice.isError ? 'alert' : 'status'}>
      {notice.text}
    </div>
  );
}

function PageFrame({ title, subtitle, badges, tabs, children }) {
  return (
    <section className="page panel">
      <header className="panel-header">
        <div className="panel-titles">
          <h1>{title}</h1>
          <p className="subtitle">{subtitle}</p>
        </div>
        {tabs}
        <div className="panel-badges">{badges}</div>
      </header>
      <div className="panel-body">{children}</div>
    </section>
  );
}

function Card({ title, line, badge, wide, className = '', children }) {
  return (
    <section className={`card${wide ? ' wide' : ''} ${className}`.trim()}>
      <header className="card-header">
        <h2>{title}</h2>
        {badge}
      </header>
      {line != null && <p className="card-line">{line}</p>}
      {children}
    </section>
  );
}

function Pills({ items }) {
  return (
    <ul className="pills">
      {items.map((item) => (
        <li key={item} className="pill">
          {item}
        </li>
      ))}
    </ul>
  );
}

function HomePage({ gameStatus, launching, busy, notice, onPlay }) {
  const label = gameStatus.running ? 'RUNNING...' : launching ? 'LAUNCHING...' : 'PLAY';
  const disabled = launching || gameStatus.running || busy;
  const statusText = notice ? notice.text : gameStatus.running ? gameStatus.message : null;
  return (
    <section className="page home">
      <div className="home-art" />
      <div className="home-column">
        <img className="home-logo" src={logoUrl} alt="Quorvane" draggable="false" />
        <div className="play-area">
          <button type="button" className="play-button" disabled={disabled} onClick={onPlay}>
            <PlayIcon />
            <span>{label}</span>
          </button>
          {statusText != null && (
            <p className={`status-line${notice?.isError ? ' error' : ''}`} role="status">
              {statusText}
            </p>
          )}
        </div>
      </div>
    </section>
  );
}

function ModsPage({ modList, notice, onOpenFolder }) {
  const mods = modList?.mods ?? [];
  return (
    <PageFrame
      title="MODS"
      subtitle="Community Add-Ons & VFS Asset Overrides"
      badges={
        <>
          <span className="badge">MOD LOADER COMING SOON</span>
          <button type="button" className="button" onClick={onOpenFolder}>
            <FolderIcon />
            <span>OPEN MODS FOLDER</span>
          </button>
        </>
      }
    >
      <NoticeBanner notice={notice} />
      <div className="card-grid">
        <Card title="MODS DIRECTORY" line={modList ? `${mods.length} folder(s) detected` : 'Scanning...'}>
          <p className="path">{modList ? modList.modsDir : 'Loading...'}</p>
        </Card>
        <Card title="MOD.JSON MANIFEST FORMAT" line="VFS v1 Spec">
          <p className="card-text">
            Drop unpacked mod folders containing a <code>mod.json</code> manifest into the directory above. Each package
            declares its ID, author, version, and asset override paths without modifying original <code>_unpacked/</code>{' '}
            files.
          </p>
          <Pills items={['Non-Destructive Overlays', 'Texture & Stage Swaps', 'Sound Bank Patches']} />
        </Card>
        <Card title="LOAD ORDER & HOT TOGGLE" line="Planned">
          <p className="card-text">
            A coming virtual file system integration will allow enabling, disabling and reordering community mods
            directly from this page before launching <code>zqr_vexo</code>.
          </p>
          <Pills items={['Priority Load Order', 'Conflict Detection', 'Profile Presets']} />
        </Card>
        {mods.length > 0 && (
          <Card title={`INSTALLED MOD FOLDERS (${mods.length})`} wide>
            <ul className="mod-list">
              {mods.map((mod) => (
                <li key={mod.path} className="mod-entry">
                  <div className="mod-text">
                    <span className="mod-name">{mod.name}</span>
                    <span className="mod-detail">
                      {`${mod.author} \u2022 ${mod.description === '' ? 'Ready for VFS loader' : mod.description}`}
                    </span>
                  </div>
                  <span className="badge">{`v${mod.version}`}</span>
                </li>
              ))}
            </ul>
          </Card>
        )}
      </div>
    </PageFrame>
  );
}

function MultiplayerPage() {
  return (
    <PageFrame
      title="MULTIPLAYER"
      subtitle="VORNNET Online Versus & Arcade Crossplay"
      badges={<span className="badge">COMING SOON</span>}
    >
      <div className="banner feature">
        <div>
          <p className="wordmark">
            VORN<span className="accent">NET</span> ONLINE
          </p>
          <p className="card-text">
            Online Crossplay powered by <strong>{NETCODE_NAME}</strong> & a cross-platform{' '}
            <strong>DAza Transport Bridge</strong> for arcade-accurate 60 Hz matches between PC and Android players.
          </p>
        </div>
        <span className="badge">ROADMAP</span>
      </div>
      <div className="card-grid">
        <Card title={`${NETCODE_NAME} ROLLBACK NETCODE`}>
          <p className="card-text">
            Deterministic frame-state snapshots and instant input prediction keep combos, barriers, and throws
            responsive even across long-distance connections.
          </p>
          <Pills items={['Locked 60 Hz Simulation', 'Configurable Input Delay', 'Live Ping & Jitter HUD']} />
        </Card>
        <Card title={'PC \u2194 ANDROID CROSSPLAY LOBBIES'}>
          <p className="card-text">
            Host private rooms with short invite codes, join via Direct IP, or spectate tournament sets from desktop and
            mobile devices on the same protocol.
          </p>
          <Pills items={['Room Codes & Direct IP', 'Spectator Mode', 'NAT Hole Punching']} />
        </Card>
      </div>
    </PageFrame>
  );
}

function ChipGroup({ field, options, settings, onChange, columns }) {
  return (
    <div className="chips" style={{ gridTemplateColumns: `repeat(${columns ?? options.length}, 1fr)` }}>
      {options.map((option) => {
        const selected = settings[field] === option.value;
        return (
          <button
            key={String(option.value)}
            type="button"
            className={`chip${selected ? ' selected' : ''}`}
            aria-pressed={selected}
            onClick={() => onChange({ [field]: option.value })}
          >
            <span className="chip-title">{option.title}</span>
            <span className="chip-line">{option.line}</span>
          </button>
        );
      })}
    </div>
  );
}

const TABS = [
  { id: 'video', label: 'VIDEO' },
  { id: 'general', label: 'GENERAL' },
  { id: 'data', label: 'DATA' },
];

function SettingsPage(props) {
  const { tab, onTab, settings, validation, busyText, notice } = props;
  const dataReady = Boolean(validation?.valid);
  const tabs = (
    <div className="tabs" role="tablist">
      {TABS.map((t) => (
        <button
          key={t.id}
          type="button"
          role="tab"
          aria-selected={tab === t.id}
          className={`tab${tab === t.id ? ' current' : ''}`}
          onClick={() => onTab(t.id)}
        >
          {t.label}
        </button>
      ))}
    </div>
  );
  return (
    <PageFrame
      title="SETTINGS"
      subtitle="Video, Boot Preferences & Game Data Management"
      tabs={tabs}
      badges={<span className={`badge${dataReady ? ' ready' : ''}`}>{dataReady ? 'DATA READY' : 'NO DATA'}</span>}
    >
      {busyText != null && (
        <div className="banner busy" role="status">
          {busyText}
        </div>
      )}
      <NoticeBanner notice={notice} />
      {tab === 'video' && <VideoTab settings={settings} onChange={props.onChange} />}
      {tab === 'general' && <GeneralTab {...props} />}
      {tab === 'data' && <DataTab {...props} />}
    </PageFrame>
  );
}

function VideoTab({ settings, onChange }) {
  const groups = [
    ['SCREEN MODE', 'screenMode', SCREEN_MODE_OPTIONS],
    ['GUEST GAME RESOLUTION', 'guestResolution', RESOLUTION_OPTIONS],
    ['ANTI-ALIASING (MSAA)', 'msaaMode', MSAA_OPTIONS],
    ['OFFSCREEN EFFECTS (RTT)', 'offscreenRtHalfRes', OFFSCREEN_OPTIONS],
    ['30 FPS FRAME SKIP', 'frameSkip30Fps', FRAME_SKIP_OPTIONS],
    ['WINDOW MODE', 'windowFullscreen', WINDOW_OPTIONS],
  ];
  return (
    <div className="card-grid two">
      {groups.map(([title, field, options]) => (
        <Card key={field} title={title}>
          <ChipGroup field={field} options={options} settings={settings} onChange={onChange} />
        </Card>
      ))}
    </div>
  );
}

function GeneralTab({ settings, onChange, onReset, onOpenReleases }) {
  return (
    <div className="card-grid two">
      <Card title="SKIP INTRO LOGOS">
        <ChipGroup field="skipIntroLogos" options={INTRO_OPTIONS} settings={settings} onChange={onChange} />
      </Card>
      <Card title="RESET PREFERENCES">
        <p className="card-text">
          Restore all Video and General settings back to recommended defaults while keeping your configured game data
          folder intact.
        </p>
        <button type="button" className="button" onClick={onReset}>
          RESET DEFAULTS
        </button>
      </Card>
      <Card title="UPDATES (VANTRO RELEASES)" wide badge={<span className="badge">{`v${VERSION}`}</span>}>
        <p className="card-line">{`Current: v${VERSION}`}</p>
        <p className="path">{RELEASES_ADDRESS}</p>
        <button type="button" className="button" onClick={onOpenReleases}>
          OPEN VANTRO RELEASES
        </button>
      </Card>
    </div>
  );
}

function DataTab({ settings, validation, busyText, onChooseFolder, onImport, onClearCache, onDelete }) {
  const busy = busyText != null;
  const dataReady = Boolean(validation?.valid);
  let validationLine = null;
  if (validation) {
    validationLine = validation.valid
      ? `${fileCountText(validation.fileCount)} \u2022 ${formatSize(validation.totalBytes)}`
      : validation.message;
  }
  return (
    <div className="card-grid two">
      <Card
        title={dataFolderTitle(settings.gameDataPath)}
        wide
        badge={<span className={`badge${dataReady ? ' ready' : ''}`}>{dataReady ? 'DATA READY' : 'NOT CONFIGURED'}</span>}
      >
        <p className="path">{settings.gameDataPath === '' ? 'No folder selected yet.' : settings.gameDataPath}</p>
        {validationLine != null && (
          <p className={`card-line validation-line${dataReady ? '' : ' invalid'}`}>{validationLine}</p>
        )}
      </Card>
      <Card title="GAME FILES">
        <div className="button-row">
          <button type="button" className="button" disabled={busy} onClick={onChooseFolder}>
            <FolderIcon />
            <span>SELECT / CHANGE GAME FOLDER</span>
          </button>
          <button type="button" className="button" disabled={busy} onClick={onImport}>
            RE-IMPORT / COPY GAME FILES
          </button>
        </div>
      </Card>
      <Card title="MAINTENANCE">
        <div className="button-row">
          <button type="button" className="button danger" disabled={busy} onClick={onClearCache}>
            CLEAR SHADER CACHE
          </button>
          <button type="button" className="button danger" disabled={busy} onClick={onDelete}>
            DELETE GAME DATA
          </button>
        </div>
      </Card>
    </div>
  );
}

function FirstRunOverlay({ busyText, notice, onChoose, onSkip }) {
  const busy = busyText != null;
  return (
    <div className="overlay">
      <div className="overlay-dialog" role="dialog" aria-modal="true" aria-labelledby="first-run-title">
        <img className="overlay-logo" src={logoUrl} alt="Quorvane" draggable="false" />
        <h1 id="first-run-title">SELECT GAME DATA FOLDER</h1>
        <p className="overlay-text">
          Point the launcher to your extracted <strong>Quorvane VEXO</strong> <code>_unpacked/</code> directory
          containing <code>default.xex</code> to get started.
        </p>
        <NoticeBanner notice={notice} />
        <div className="overlay-buttons">
          <button type="button" className="button primary" disabled={busy} onClick={onChoose}>
            <FolderIcon />
            <span>{busy ? busyText.toUpperCase() : 'SELECT GAME FOLDER'}</span>
          </button>
          <button type="button" className="button" disabled={busy} onClick={onSkip}>
            SKIP
          </button>
        </div>
      </div>
    </div>
  );
}
