/*
 * Runs the launcher's named commands as coroutines on a worker pool and answers each with JSON
 * text or an error text. DispatchCommand starts Impl::Run, which picks the command; slow disk jobs
 * go through RunBlocking to a second pool and the task resumes afterwards. Saving, importing,
 * deleting, cache clearing and launching take turns through storage_lock. A launch also claims the
 * launch flag and hands the game's pid to a detached watcher thread, which records the game's end,
 * clears the flag and sends the closing event.
 */
#include "launcher/launcher.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <deque>
#include <future>
#include <optional>
#include <system_error>
#include <thread>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "launcher/args.h"
#include "launcher/fs_util.h"
#include "launcher/game_launch.h"
#include "launcher/mods.h"
#include "launcher/process.h"
#include "launcher/records.h"
#include "launcher/settings_file.h"
#include "launcher/title_folder.h"

namespace launcher {
namespace {

template <class T = void>
using Task = asio::awaitable<T>;

// The names DispatchCommand lets through. The list and the chain in Run must agree: a name found
// just here would be answered with an empty error text, and one found just there would be refused
// before it reached Run.
constexpr std::array<std::string_view, 11> kCommands = {
    "load_settings",    "save_settings",    "validate_game_dir", "import_game_dir",
    "delete_game_data", "clear_shader_cache", "launch_game",     "get_game_status",
    "list_mods",        "open_mods_folder", "open_releases_page",
};

// The answer of import, delete and cache clearing while the launch flag is set, which lasts from
// the claim of a launch until its game has ended or the launch has failed.
constexpr const char* kStorageBusyText =
    "Quorvane is starting or running; close the game before changing its files.";

// A lock for tasks: a task that waits for it is suspended, not blocked, and the lock
// passes to waiters in the order they came.
class AsyncMutex {
 public:
  // Owns the lock until it is destroyed. A moved-from guard holds null, so the lock is released
  // once however often the guard is moved on its way out of Lock.
  class Guard {
   public:
    // Does not lock by itself: the caller must already hold the lock that this guard will release.
    explicit Guard(AsyncMutex* m) : m_(m) {}
    Guard(Guard&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (m_) m_->Unlock();
    }

   private:
    AsyncMutex* m_;
  };

  Task<Guard> Lock() {
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [this](auto handler) {
          // Both paths below use this to wake the task. The handler is posted rather than called,
          // so the waiter goes on as a job of its own and not nested inside this initiation or
          // inside the Unlock of the task before it.
          auto resume = [h = std::move(handler)]() mutable {
            auto ex = asio::get_associated_executor(h);
            asio::post(ex, std::move(h));
          };
          std::unique_lock lock(mutex_);
          // Testing the flag and joining the queue happen under one hold of mutex_; otherwise an
          // Unlock in between could find no waiter and leave this task asleep.
          if (!locked_) {
            locked_ = true;
            lock.unlock();
            resume();
          } else {
            waiters_.emplace_back(std::move(resume));
          }
        },
        asio::use_awaitable);
    co_return Guard(this);
  }

 private:
  // With A holding the lock and B and C waiting, A's release wakes B and leaves C queued, B's
  // wakes C, and C's finds the queue empty and clears locked_. While waiters remain locked_ stays
  // true, so a newcomer cannot slip in ahead of them.
  void Unlock() {
    std::move_only_function<void()> next;
    {
      std::lock_guard lock(mutex_);
      if (waiters_.empty()) {
        locked_ = false;
        return;
      }
      next = std::move(waiters_.front());
      waiters_.pop_front();
    }
    next();  // ownership passes straight to the next waiter
  }

  // Guards the two fields below for short moments; it is not held while a task owns the lock.
  std::mutex mutex_;
  bool locked_ = false;
  std::deque<std::move_only_function<void()>> waiters_;
};

// The state that get_game_status reports. The pid is present while the game runs; the message
// outlives the game, so its exit text can still be asked for until the next start.
struct GameProcessState {
  bool running = false;
  std::optional<uint32_t> pid;
  std::string message;
};

// Shared by the commands and the game watcher, which keeps its own reference.
struct SharedState {
  // Kept alive by the watcher's reference too, since a game may end after the Launcher is gone and
  // its event is still sent.
  std::shared_ptr<LauncherHost> host;
  std::mutex game_mutex;  // held only for the short reads and writes of `game`
  GameProcessState game;
  // Claimed by LaunchCommand; cleared by LaunchFlagGuard when the launch fails and by the watcher
  // when the game has ended.
  std::atomic<bool> launch_in_progress{false};
};

std::string JsonText(std::string_view s) {
  std::string out;
  AppendJsonString(out, s);
  return out;
}

// Clears the launch flag unless the launch reached a running game (also when the task
// is abandoned).
struct LaunchFlagGuard {
  std::atomic<bool>* flag;
  // Set once the game has started; from then on clearing the flag is the watcher's task.
  bool keep = false;
  ~LaunchFlagGuard() {
    if (!keep) flag->store(false);
  }
};

// Hands the started game's pid to its watcher; without one (the launch failed or was
// abandoned) the watcher ends without waiting.
struct WatchHandoff {
  std::promise<std::optional<pid_t>> promise;
  // A promise takes one value and throws on a second, and the destructor calls Give again after a
  // successful launch.
  bool given = false;
  void Give(std::optional<pid_t> pid) {
    if (given) return;
    given = true;
    promise.set_value(pid);
  }
  ~WatchHandoff() { Give(std::nullopt); }
};

// Runs on the watcher's own thread and blocks it until the game ends. A failed wait is treated as
// the end too, so the launcher does not stay in the running state.
void WatchGameProcess(std::shared_ptr<SharedState> shared, pid_t pid) {
  auto exit = WaitForExit(pid);
  GameStatus status;
  if (exit) {
    status.exitCode = static_cast<int32_t>(*exit);
    status.message = ExitMessage(*status.exitCode);
  } else {
    status.message = "Error waiting for game process: " + exit.error();
  }
  {
    std::lock_guard lock(shared->game_mutex);
    shared->game.running = false;
    shared->game.pid.reset();
    shared->game.message = status.message;
  }
  // Cleared after the state above: a launch let in earlier could set running to true and have it
  // overwritten here with the old game's end.
  shared->launch_in_progress.store(false);
  // Sent last and outside game_mutex, so a host that reacts by asking for the status or launching
  // again finds the finished state and no held lock.
  shared->host->SendEvent(kGameStatusEvent, ToCompactJson(status));
}

}  // namespace

struct Launcher::Impl {
  Impl(std::shared_ptr<LauncherHost> h, LauncherOptions o)
      : options(std::move(o)),
        workers(options.worker_threads),
        blocking(options.blocking_threads),
        shared(std::make_shared<SharedState>()) {
    shared->host = std::move(h);
  }

  LauncherHost& host() { return *shared->host; }

  // Runs a blocking job on the blocking pool and resumes the waiting task on its own
  // executor, so no worker waits on the disk. A job that throws ends abnormally: the
  // outcome is a failure carrying the pool's description.
  template <class F>
  auto RunBlocking(F f) {
    using R = std::invoke_result_t<F&>;
    // The result has two layers: the outer outcome fails when the job threw, and the inner value
    // is what the job returned. Callers whose job returns an outcome of its own therefore test
    // both, first r and then *r.
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(Outcome<R>)>(
        [this](auto handler, F job) {
          asio::post(blocking, [handler = std::move(handler), job = std::move(job)]() mutable {
            // Filled by exactly one of the three branches below, so it holds a value when it is
            // moved out.
            std::optional<Outcome<R>> out;
            try {
              out.emplace(job());
            } catch (const std::exception& e) {
              out.emplace(Failure{std::string("background job ended abnormally: ") + e.what()});
            } catch (...) {
              out.emplace(Failure{"background job ended abnormally"});
            }
            auto ex = asio::get_associated_executor(handler);
            asio::post(ex, [handler = std::move(handler), v = std::move(*out)]() mutable {
              std::move(handler)(std::move(v));
            });
          });
        },
        asio::use_awaitable, std::move(f));
  }

  // Creates the folder as well as finding it, so commands work on a first start. This runs
  // directly on the calling worker, not on the blocking pool.
  Outcome<fs::path> ResolveAppDataDir() {
    auto folder = host().AppDataFolder();
    if (!folder) return Failure{"Failed to resolve app data directory: " + folder.error()};
    if (auto ec = CreateFolderTree(*folder)) {
      return Failure{fmt::format("Failed to create app data directory {}: {}",
                                 PathText(*folder), ErrorText(ec))};
    }
    return *folder;
  }

  Task<Status> CreateFolderTreeAsync(fs::path path) {
    auto job1 = [path] {
      auto ec = CreateFolderTree(path);
      return ec ? Status(Failure{ErrorText(ec)}) : Ok();
    };
    auto r = co_await RunBlocking(std::move(job1));
    // Folds both layers into one status; the text of a thrown exception is replaced by this fixed
    // one.
    if (!r) co_return Failure{"background task failed"};
    co_return *r;
  }

  // Has no failure to report: a job that throws yields default settings.
  Task<AppSettings> LoadSettings(fs::path app_data) {
    auto job2 = [app_data] { return LoadSettingsFromFolder(app_data); };
    auto r = co_await RunBlocking(std::move(job2));
    if (!r) co_return AppSettings{};
    co_return *r;
  }

  // Gives back the settings it was handed once they are written. The commands that call it hold
  // storage_lock, so two of them cannot interleave their reads and writes of the settings.
  Task<Outcome<AppSettings>> SaveSettings(fs::path app_data, AppSettings settings) {
    auto job3 = [app_data, settings] { return SaveSettingsToFolder(app_data, settings); };
    auto r = co_await RunBlocking(std::move(job3));
    if (!r) {
      co_return Failure{fmt::format("Failed to write {}: background task failed",
                                    PathText(app_data / kSettingsFileName))};
    }
    if (!*r) co_return Failure{r->error()};
    co_return settings;
  }

  // A folder that does not pass the inspection is still a successful outcome here, so callers must
  // look at valid; a failure means that the inspection itself threw. Blank text is answered
  // without a disk job.
  Task<Outcome<ValidationResult>> CheckGameDataDir(std::string path) {
    std::string trimmed = TrimUnicodeWhiteSpace(path);
    if (trimmed.empty()) co_return EmptyPathResult();
    auto job4 = [trimmed] { return InspectGameDataDir(trimmed); };
    auto r = co_await RunBlocking(std::move(job4));
    if (!r) co_return Failure{"Validation task failed: " + r.error()};
    co_return *r;
  }

  std::optional<LocatedProgram> Locate() {
    return LocateGameExecutable(host().OwnExecutable(), host().WorkingFolder(),
                                options.development_build);
  }

  // ---- commands ----

  Task<Outcome<std::string>> LoadSettingsCommand() {
    auto a = ResolveAppDataDir();
    if (!a) co_return Failure{a.error()};
    AppSettings s = co_await LoadSettings(*a);
    co_return ToCompactJson(s);
  }

  Task<Outcome<std::string>> SaveSettingsCommand(const Json& args) {
    auto record = SettingsArg(args, "settings", "save_settings");
    if (!record) co_return Failure{record.error()};
    // The launch flag is not consulted, so settings can be saved while the game runs.
    auto guard = co_await storage_lock.Lock();
    auto a = ResolveAppDataDir();
    if (!a) co_return Failure{a.error()};
    auto saved = co_await SaveSettings(*a, *record);
    if (!saved) co_return Failure{saved.error()};
    co_return ToCompactJson(*saved);
  }

  Task<Outcome<std::string>> ValidateCommand(const Json& args) {
    auto path = TextArg(args, "path", "validate_game_dir");
    if (!path) co_return Failure{path.error()};
    auto v = co_await CheckGameDataDir(*path);
    if (!v) co_return Failure{v.error()};
    co_return ToCompactJson(*v);
  }

  Task<Outcome<std::string>> ImportCommand(const Json& args) {
    auto source = TextArg(args, "sourcePath", "import_game_dir");
    if (!source) co_return Failure{source.error()};
    // Inspected before the lock is taken, so a large source folder does not hold up other commands
    // meanwhile.
    auto v = co_await CheckGameDataDir(*source);
    if (!v) co_return Failure{v.error()};
    if (!v->valid) co_return Failure{v->message};
    auto guard = co_await storage_lock.Lock();
    // Tested after the lock is held: a launch that had the lock first leaves its flag set while
    // its game runs and is seen here, and one that comes later waits for the lock until this
    // import is done.
    if (shared->launch_in_progress.load()) co_return Failure{kStorageBusyText};
    auto a = ResolveAppDataDir();
    if (!a) co_return Failure{a.error()};
    // The settings keep the stored copy's path as UTF-8 text; one they cannot hold as it is
    // would point the launch at another folder, so nothing is copied.
    if (PathText(*a) != a->native()) {
      co_return Failure{fmt::format(
          "The launcher's storage folder {} has a path that is not valid UTF-8, which its settings "
          "cannot keep; set XDG_DATA_HOME (or HOME) to a folder whose path is valid UTF-8.",
          PathText(*a))};
    }
    // Another launcher process on the same storage folder is refused rather than mixing its
    // copy into this one; the lock is held until the settings record the new copy.
    auto lock = StorageLock::Take(*a);
    if (!lock) co_return Failure{lock.error()};
    fs::path source_path = v->resolvedPath;
    fs::path target = *a / kUnpackedName;
    fs::path storage = *a;
    auto job5 = [source_path, target, storage]() -> Outcome<FolderStats> {
      // The stored copy is replaced only when the settings can then record it.
      AppSettings planned = LoadSettingsFromFolder(storage);
      // These are the same two changes that are saved after the copy, tried out beforehand.
      planned.gameDataPath = PathText(target);
      planned.onboardingCompleted = true;
      if (auto writable = CheckSettingsWritable(storage, planned); !writable) return Failure{writable.error()};
      return ReplaceStoredGameData(source_path, target, storage);
    };
    auto stats = co_await RunBlocking(std::move(job5));
    // The first test catches a job that threw, the second a refusal by the settings check or a
    // failed replacement.
    if (!stats) co_return Failure{"Import task failed: " + stats.error()};
    if (!*stats) co_return Failure{stats->error()};
    auto a2 = ResolveAppDataDir();
    if (!a2) co_return Failure{a2.error()};
    std::string imported = PathText(*a2 / kUnpackedName);
    // Loaded afresh so that just the two fields below change and the rest of the stored settings
    // stays.
    AppSettings s = co_await LoadSettings(*a2);
    s.gameDataPath = imported;
    s.onboardingCompleted = true;
    auto saved = co_await SaveSettings(*a2, s);
    if (!saved) co_return Failure{saved.error()};
    ValidationResult r;
    r.valid = true;
    r.resolvedPath = imported;
    // The counts come from the copy that was made, not from the earlier inspection of the source.
    r.fileCount = (*stats)->files;
    r.totalBytes = (*stats)->bytes;
    r.message = fmt::format("Imported {} into launcher storage.", FileCountText(r.fileCount));
    co_return ToCompactJson(r);
  }

  Task<Outcome<std::string>> DeleteCommand() {
    auto guard = co_await storage_lock.Lock();
    // As for import, tested under the lock so that a launch just finished with it is noticed.
    if (shared->launch_in_progress.load()) co_return Failure{kStorageBusyText};
    auto a = ResolveAppDataDir();
    if (!a) co_return Failure{a.error()};
    auto lock = StorageLock::Take(*a);
    if (!lock) co_return Failure{lock.error()};
    fs::path target = *a / kUnpackedName;
    fs::path storage = *a;
    auto job6 = [target, storage]() -> Status {
      // The stored copy is removed only when the settings can then record it.
      AppSettings planned = LoadSettingsFromFolder(storage);
      planned.gameDataPath.clear();
      if (auto writable = CheckSettingsWritable(storage, planned); !writable) return Failure{writable.error()};
      return RemoveStoredGameData(target);
    };
    auto removed = co_await RunBlocking(std::move(job6));
    if (!removed) co_return Failure{"Delete task failed: " + removed.error()};
    if (!*removed) co_return Failure{removed->error()};
    AppSettings s = co_await LoadSettings(*a);
    // Only the path is cleared; onboardingCompleted keeps its value, so deleting the data does not
    // undo it.
    s.gameDataPath.clear();
    auto saved = co_await SaveSettings(*a, s);
    if (!saved) co_return Failure{saved.error()};
    co_return ToCompactJson(*saved);
  }

  Task<Outcome<std::string>> ClearCacheCommand() {
    auto guard = co_await storage_lock.Lock();
    if (shared->launch_in_progress.load()) co_return Failure{kStorageBusyText};
    auto a = ResolveAppDataDir();
    if (!a) co_return Failure{a.error()};
    // Stays empty when no program is found or when it stands in the bare working folder, which is
    // not marked clearable.
    std::optional<fs::path> program_folder;
    if (auto located = Locate()) {
      if (located->clearable_folder && located->path.has_parent_path()) {
        program_folder = located->path.parent_path();
      }
    }
    fs::path storage = *a;
    auto job7 = [storage, program_folder] { return ClearShaderCacheDirs(storage, program_folder); };
    auto r = co_await RunBlocking(std::move(job7));
    if (!r) co_return Failure{"Cache clear task failed: " + r.error()};
    co_return ToCompactJson(*r);
  }

  Task<Outcome<std::string>> LaunchCommand() {
    bool expected = false;
    // Test and claim are one atomic step, so of two launches at the same moment one wins. The
    // loser returns before a LaunchFlagGuard exists and so cannot clear the winner's flag.
    if (!shared->launch_in_progress.compare_exchange_strong(expected, true)) {
      co_return Failure{kAlreadyStartingText};
    }
    LaunchFlagGuard flag{&shared->launch_in_progress};
    {
      std::lock_guard lock(shared->game_mutex);
      if (shared->game.running) co_return Failure{kAlreadyRunningText};
    }
    // Held until the game has started, so no import, delete or cache clearing swaps the
    // files between the check and the start.
    auto guard = co_await storage_lock.Lock();
    auto a = ResolveAppDataDir();
    if (!a) co_return Failure{a.error()};
    AppSettings s = co_await LoadSettings(*a);
    // The stored path is inspected again at each launch, since the folder may have changed after
    // it was saved.
    auto v = co_await CheckGameDataDir(s.gameDataPath);
    if (!v) co_return Failure{v.error()};
    if (!v->valid) co_return Failure{kInvalidDataText};
    auto located = Locate();
    if (!located) co_return Failure{kNotLocatedText};
    auto a2 = ResolveAppDataDir();
    if (!a2) co_return Failure{a2.error()};
    // These are the folders that BuildLaunchValues names in --app.user_root and --app.cache_root;
    // they are made before the game is told of them.
    const fs::path user_folder = *a2 / "user";
    const fs::path cache_folder = *a2 / "cache";
    if (auto r = co_await CreateFolderTreeAsync(user_folder); !r) {
      co_return Failure{"Failed to create user directory: " + r.error()};
    }
    if (auto r = co_await CreateFolderTreeAsync(cache_folder); !r) {
      co_return Failure{"Failed to create cache directory: " + r.error()};
    }
    LaunchValues values = BuildLaunchValues(s, v->resolvedPath, *a2);
    SpawnRequest request;
    request.program = located->path.native();
    request.args = values.args;
    request.env = values.env;
    // The game starts in the folder that holds it, whatever folder the launcher was started from.
    request.working_folder = located->path.parent_path().native();
    request.new_session = true;
    // The watcher is made before the game starts: a game that nothing waits for would run
    // with its end never seen, the launch flag and `running` set for good. It waits for the
    // game's pid and ends at once when the launch fails.
    WatchHandoff handoff;
    try {
      // Captures its own reference to the shared state and not this, since the detached thread may
      // outlive the Launcher. Starting a thread can throw, in which case the game has not been
      // started yet.
      std::thread(
          [shared = shared, started = handoff.promise.get_future()]() mutable {
            // Blocks until Give is called, by hand below or by the destructor of handoff.
            if (std::optional<pid_t> pid = started.get()) WatchGameProcess(shared, *pid);
          })
          .detach();
    } catch (const std::system_error& e) {
      co_return Failure{fmt::format("Failed to launch {}: the launcher cannot watch the game: {}",
                                    PathText(located->path), OsErrorText(e.code().value()))};
    }
    auto pid = SpawnProcess(request);
    // On this return handoff sends the watcher an empty pid and flag clears the launch flag, so a
    // new attempt can follow.
    if (!pid) {
      co_return Failure{
          fmt::format("Failed to launch {}: {}", PathText(located->path), pid.error())};
    }
    flag.keep = true;
    GameStatus status;
    status.running = true;
    status.pid = static_cast<uint32_t>(*pid);
    status.message = fmt::format("Running Quorvane ({}\u00d7{})", values.width, values.height);
    {
      std::lock_guard lock(shared->game_mutex);
      shared->game.running = true;
      shared->game.pid = status.pid;
      shared->game.message = status.message;
    }
    host().SendEvent(kGameStatusEvent, ToCompactJson(status));
    // Comes after the state and the event above: even when the game ends at once, the watcher
    // cannot report the end before the start has been recorded and sent.
    handoff.Give(*pid);
    co_return ToCompactJson(status);
  }

  Task<Outcome<std::string>> StatusCommand() {
    GameStatus status;
    {
      // The three fields are copied under one hold of the mutex, so they describe the same moment.
      std::lock_guard lock(shared->game_mutex);
      status.running = shared->game.running;
      status.pid = shared->game.pid;
      status.message = shared->game.message;
    }
    co_return ToCompactJson(status);
  }

  Task<Outcome<std::string>> ListModsCommand() {
    auto a = ResolveAppDataDir();
    if (!a) co_return Failure{a.error()};
    fs::path mods = *a / "mods";
    if (auto r = co_await CreateFolderTreeAsync(mods); !r) {
      co_return Failure{"Failed to create mods directory: " + r.error()};
    }
    ModList list;
    list.modsDir = PathText(mods);
    auto job8 = [mods] { return ScanModFolders(mods); };
    auto scanned = co_await RunBlocking(std::move(job8));
    if (!scanned) co_return Failure{"Mod scan failed: " + scanned.error()};
    list.mods = std::move(*scanned);
    co_return ToCompactJson(list);
  }

  Task<Outcome<std::string>> OpenModsCommand() {
    auto a = ResolveAppDataDir();
    if (!a) co_return Failure{a.error()};
    fs::path mods = *a / "mods";
    if (auto r = co_await CreateFolderTreeAsync(mods); !r) {
      co_return Failure{"Failed to create mods directory: " + r.error()};
    }
    SpawnRequest request;
    request.program = host().OpenerProgram();
    // The opener gets the path's exact bytes, while the reply carries the UTF-8 text of PathText.
    request.args = {mods.native()};
    request.search_path = true;
    auto pid = SpawnDetached(request);
    if (!pid) co_return Failure{"Failed to open Explorer: " + pid.error()};
    co_return JsonText(PathText(mods));
  }

  Task<Outcome<std::string>> OpenReleasesCommand() {
    SpawnRequest request;
    request.program = host().OpenerProgram();
    request.args = {options.releases_url};
    request.search_path = true;
    auto pid = SpawnDetached(request);
    if (!pid) co_return Failure{"Failed to open browser: " + pid.error()};
    // Replies are JSON text, so a command without a result answers null.
    co_return std::string("null");
  }

  // Takes the name and arguments by value because the task runs on after DispatchCommand has
  // returned. The commands that take args by reference refer to the copy in this frame, which
  // lives until they are done.
  Task<Reply> Run(std::string name, Json args) {
    Outcome<std::string> r = Failure{""};
    if (name == "load_settings") r = co_await LoadSettingsCommand();
    else if (name == "save_settings") r = co_await SaveSettingsCommand(args);
    else if (name == "validate_game_dir") r = co_await ValidateCommand(args);
    else if (name == "import_game_dir") r = co_await ImportCommand(args);
    else if (name == "delete_game_data") r = co_await DeleteCommand();
    else if (name == "clear_shader_cache") r = co_await ClearCacheCommand();
    else if (name == "launch_game") r = co_await LaunchCommand();
    else if (name == "get_game_status") r = co_await StatusCommand();
    else if (name == "list_mods") r = co_await ListModsCommand();
    else if (name == "open_mods_folder") r = co_await OpenModsCommand();
    else if (name == "open_releases_page") r = co_await OpenReleasesCommand();
    if (r) co_return Reply{true, std::move(*r)};
    co_return Reply{false, r.error()};
  }

  // Must stay ahead of the two pools: members are initialised in the order of declaration, and the
  // pools read their thread counts from here.
  LauncherOptions options;
  asio::thread_pool workers;
  asio::thread_pool blocking;
  std::shared_ptr<SharedState> shared;
  // Orders the commands within this process; StorageLock, taken by import and delete, keeps other
  // launcher processes out.
  AsyncMutex storage_lock;
};

Outcome<fs::path> SystemHost::AppDataFolder() { return FindAppDataFolder(); }

void SystemHost::SendEvent(std::string_view name, const std::string& payload) {
  if (on_event_) on_event_(name, payload);
}

std::optional<fs::path> SystemHost::OwnExecutable() {
  std::error_code ec;
  // On Linux this link names the running program's file, so the folder search does not depend on
  // how the launcher was called.
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p;
}

std::optional<fs::path> SystemHost::WorkingFolder() {
  std::error_code ec;
  fs::path p = fs::current_path(ec);
  if (ec) return std::nullopt;
  return p;
}

Launcher::Launcher(std::shared_ptr<LauncherHost> host, LauncherOptions options)
    : impl_(std::make_unique<Impl>(std::move(host), std::move(options))) {}

// Waits for running commands to finish and reply; the pools' own destructors would stop them and
// drop queued work. The workers are joined first because their tasks may still need the blocking
// pool. It must not run on a worker, as in a reply callback, since that thread would wait for
// itself. The game's watcher is not waited for.
Launcher::~Launcher() {
  impl_->workers.join();
  impl_->blocking.join();
}

bool Launcher::IsCommand(std::string_view name) {
  for (auto c : kCommands) {
    if (c == name) return true;
  }
  return false;
}

void Launcher::DispatchCommand(const std::string& name, const Json& args, ReplyFn reply) {
  if (!IsCommand(name)) {
    // An unknown name is answered on the caller's thread before this returns; known commands reply
    // later from the worker pool.
    reply(Reply{false, "Command " + name + " not found"});
    return;
  }
  asio::co_spawn(impl_->workers, impl_->Run(name, args),
                 [reply = std::move(reply)](std::exception_ptr e, Reply r) {
                   // An escaped exception still produces a reply, so a caller blocked in Call is
                   // released.
                   if (e) r = Reply{false, "command task failed"};
                   reply(std::move(r));
                 });
}

// Blocks the calling thread until the reply arrives. Calling it from a reply callback ties up a
// worker, and with a single worker the command would have no thread to run on.
Reply Launcher::Call(const std::string& name, const Json& args) {
  std::promise<Reply> promise;
  auto future = promise.get_future();
  DispatchCommand(name, args, [&promise](Reply r) { promise.set_value(std::move(r)); });
  return future.get();
}

// Stays true while the started game runs, not just during its start.
bool Launcher::LaunchInProgress() const { return impl_->shared->launch_in_progress.load(); }

}  // namespace launcher
