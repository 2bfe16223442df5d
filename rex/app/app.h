// The application frame of the runtime: the life cycle Init, LaunchTitle, Run and Shutdown,
// and the virtual hooks a program overrides.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rex/base/cli.h"
#include "rex/base/expected.h"
#include "rex/base/settings.h"
#include "rex/memory/guest_arena.h"
#include "rex/ppc/image.h"

namespace rex {

struct AppSysRequirements {
  uint64_t guest_memory_bytes = 0;
};

struct CLIAction {
  std::string_view name;
  std::string_view description;
};

struct CLIActionHit {
  std::string_view name;
  std::string_view value;
};

class IModule {
 public:
  virtual ~IModule() = default;
  virtual std::string_view Name() const = 0;
};

namespace platform {
struct CrashReporterOptions {
  bool enabled = false;
};
}  // namespace platform

namespace kernel {

enum class TitleExitReason : int { kReturned = 0, kQuit = 1, kFailed = 2 };

// What a launched title runs in: its settings, its memory and its image.
struct TitleRuntime {
  SettingsRegistry* settings = nullptr;
  memory::GuestArena* arena = nullptr;
  const ppc::PPCImage* image = nullptr;
};

}  // namespace kernel

namespace app {

class App : public SettingOwner {
 public:
  explicit App(std::string_view name);
  ~App() override;                                                          // slot 0
  virtual AppSysRequirements GetRequirements() const;                       // slot 1
  virtual Result<void> OnConfigureSettings(SettingsRegistry& settings);     // slot 2
  virtual std::span<const CLIAction> GetActions() const;                    // slot 3
  virtual Result<void> OnAction(const CLIActionHit& hit);                   // slot 4
  virtual void OnModules(std::vector<std::string>& modules);                // slot 5
  virtual void OnRegisterModules(std::vector<IModule*>& modules);           // slot 6
  virtual Result<void> OnInit();                                            // slot 7
  virtual void OnRun();                                                     // slot 8
  virtual void OnShutdown();                                                // slot 9
  virtual void ReportError(std::string_view message);                       // slot 10
  virtual platform::CrashReporterOptions GetCrashOptions();                 // slot 11
  virtual void OnStop();                                                    // slot 12
  virtual void OnRelease();                                                 // slot 13
  virtual Result<void> OnTitleLaunch(kernel::TitleRuntime& runtime);        // slot 14
  virtual void OnTitleExit(kernel::TitleExitReason reason);                 // slot 15

  // Reads the dotted setting keys of the command line into the command-line layer, applies
  // the log level, then runs the program's settings hook and OnInit. An option that no known
  // setting has gets one warning naming the nearest known one. With --help (every known setting,
  // its default and its meaning) or --version (the version text) it prints its answer to
  // standard output instead and nothing more runs: LaunchTitle and Run do nothing and
  // Shutdown gives 0.
  Result<void> Init(const CLIArgList& args);
  // Runs until the title (or the program's run hook) ends.
  void Run();
  // Ends the application; returns the process exit code.
  int Shutdown();

  std::string_view name() const { return name_; }
  // The line --version prints (the program's version and commit); the name alone until set.
  void SetVersionText(std::string text) { version_text_ = std::move(text); }
  const std::string& version_text() const { return version_text_; }
  // Whether Init answered --help or --version.
  bool answered() const { return answered_; }
  // The text --help prints.
  std::string HelpText() const;
  SettingsRegistry& settings() { return settings_; }
  bool initialized() const { return initialized_; }
  // The exit code Shutdown will return (a run failure's when the title's own is 0).
  int exit_code() const { return exit_code_.load() != 0 ? exit_code_.load() : failure_exit_code_.load(); }
  void SetExitCode(int code) { exit_code_.store(code); }

  // The run ends as a failure with `code` (not 0), whatever the title itself returns: a start
  // that cannot go on ends the title by its own quit path, and the process still says so.
  void FailRun(int code) { failure_exit_code_.store(code); }

  // A request to end the title (a window close); the title polls it, and a wait of
  // SleepUntilOrQuit ends at once.
  void RequestQuit();
  bool QuitRequested() const { return quit_requested_.load(); }

 protected:
  void Fail(const Error& error);

 private:
  std::string name_;
  std::string version_text_;
  SettingsRegistry settings_;
  bool initialized_ = false;
  bool answered_ = false;
  bool shut_down_ = false;
  std::atomic<int> exit_code_{0};
  std::atomic<int> failure_exit_code_{0};
  std::atomic<bool> quit_requested_{false};
};

// A runtime service that lives while the title runs (input, the window): started at launch,
// pumped on the process's main thread while the title runs, stopped in reverse order.
class TitleService {
 public:
  virtual ~TitleService() = default;
  virtual std::string_view Name() const = 0;
  // An error ends the launch; its code, when not 0, is the run's exit code (else 1).
  virtual Result<void> Start(kernel::TitleRuntime& runtime) { (void)runtime; return {}; }
  // Returns false to ask the title to quit (the window was closed).
  virtual bool Pump() { return true; }
  virtual void Stop() {}
};

// How long the end of a run waits for the title's thread once the end is asked for (a quit
// signal, the window closed, the title's or the pad script's exit): a title still in a step
// then does not hold the program up; it ends without it (see TitleApp::OnRun).
inline constexpr std::chrono::milliseconds kTitleEndLimit{1500};

class TitleApp : public App {
 public:
  TitleApp(std::string_view name, const ppc::PPCImage& image);
  ~TitleApp() override;

  AppSysRequirements GetRequirements() const override;
  // Runs the title's process entry on a thread of its own while this thread pumps the window
  // and the services, until the title ends; then stops the services. A title that has not
  // ended kTitleEndLimit after the end was asked for is not waited for: the process ends at
  // once with the run's exit code and one warning, with the services and the title's memory
  // left to the process's end (it still uses them), and standard I/O flushed.
  void OnRun() override;
  void ReportError(std::string_view message) override;
  platform::CrashReporterOptions GetCrashOptions() override;
  void OnStop() override;
  void OnRelease() override;
  Result<void> OnTitleLaunch(kernel::TitleRuntime& runtime) override;
  void OnTitleExit(kernel::TitleExitReason reason) override;

  // Checks the title folder, registers the image's functions, sets up guest memory and
  // resolves the process entry.
  Result<void> LaunchTitle();

  const ppc::PPCImage& image() const { return image_; }
  bool launched() const { return launched_; }
  memory::GuestArena* arena() { return arena_.get(); }

  // Work the process's main thread does while the title runs on its own thread (the window
  // pumps its events here). Returns false to ask the title to quit.
  void SetMainThreadPump(std::function<bool()> pump) { pump_ = std::move(pump); }
  // Adds a service; services start at launch in the order added.
  void AddService(std::unique_ptr<TitleService> service) { services_.push_back(std::move(service)); }

 private:
  const ppc::PPCImage& image_;
  bool launched_ = false;
  std::unique_ptr<memory::GuestArena> arena_;
  kernel::TitleRuntime runtime_;
  std::function<bool()> pump_;
  std::vector<std::unique_ptr<TitleService>> services_;
  size_t started_services_ = 0;
  void StopServices();
  [[noreturn]] void EndWithoutTitle();
};

// The title application being run, or nullptr (set from LaunchTitle until Shutdown).
TitleApp* CurrentTitleApp();
// Whether the running title's quit was requested (its window closed, a quit signal, the
// script's or the title's own exit); false with no title running. A picture presented after
// it is one nobody waits for, so displays do not hold it to their refresh.
bool RunQuitRequested();
// Sleeps until `deadline`, or until the running title's quit is requested if that comes
// first (at once when it came before). For waits that only pace the picture.
void SleepUntilOrQuit(std::chrono::steady_clock::time_point deadline);

// --- the title's process entry ---------------------------------------------------------------

// One static initialiser of the title: builds a global object, may register exit functions.
struct StaticInitializer {
  const char* name;
  void (*init)();
};

// Registers a function to run when the title's process ends (after main), last first.
void RegisterExitFunction(void (*fn)());
// Runs the registered exit functions in reverse order of registration and forgets them.
void RunExitFunctions();
size_t PendingExitFunctions();

// The run-time start-up: runs the initialisers in table order, then main, then the exit
// functions in reverse order. Returns main's result.
int RunProcessEntry(std::span<const StaticInitializer> initializers, int (*main)());

namespace detail {
// The process's command line (without the program name), as the runtime received it.
CLIArgList GetWindowsCommandLine();
// Reports a failed entry on standard error; returns the exit code to use.
int ReportEntryFailure(const char* message);
}  // namespace detail

}  // namespace app
}  // namespace rex
