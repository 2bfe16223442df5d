#include "rex/app/app.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "rex/base/log.h"
#include "rex/ppc/function_table.h"

namespace rex::app {
namespace {

std::atomic<TitleApp*> g_title_app{nullptr};

struct ExitFunctions {
  std::mutex mutex;
  std::vector<void (*)()> fns;
};

ExitFunctions& Exits() {
  static ExitFunctions e;
  return e;
}

}  // namespace

// ---- App -------------------------------------------------------------------------------------

App::App(std::string_view name) : name_(name), version_text_(name) {}
App::~App() = default;

AppSysRequirements App::GetRequirements() const { return {}; }
Result<void> App::OnConfigureSettings(SettingsRegistry&) { return {}; }
std::span<const CLIAction> App::GetActions() const { return {}; }
Result<void> App::OnAction(const CLIActionHit&) { return {}; }
void App::OnModules(std::vector<std::string>&) {}
void App::OnRegisterModules(std::vector<IModule*>&) {}
Result<void> App::OnInit() { return {}; }
void App::OnRun() {}
void App::OnShutdown() {}
void App::ReportError(std::string_view message) {
  std::string line = fmt::format("{}: {}\n", name_, message);
  std::fwrite(line.data(), 1, line.size(), stderr);
}
platform::CrashReporterOptions App::GetCrashOptions() { return {}; }
void App::OnStop() {}
void App::OnRelease() {}
Result<void> App::OnTitleLaunch(kernel::TitleRuntime&) { return {}; }
void App::OnTitleExit(kernel::TitleExitReason) {}

void App::Fail(const Error& error) {
  ReportError(error.message);
  if (exit_code_.load() == 0) exit_code_.store(1);
}

Result<void> App::Init(const CLIArgList& args) {
  const bool help = args.Has("help"), version = args.Has("version");
  if (help || version) {
    // The answer needs the program's own settings and defaults, not the rest of the line.
    if (auto configured = OnConfigureSettings(settings_); !configured) {
      Fail(configured.error());
      return configured;
    }
    std::string text = help ? HelpText() : version_text_ + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    answered_ = true;
    return {};
  }
  const auto options = args.Options();
  for (const auto& [key, value] : options) {
    auto set = settings_.SetText(SettingLayer::kCommandLine, key, value);
    if (!set) {
      Fail(set.error());
      return set;
    }
  }
  if (auto level = settings_.GetText("log.level")) {
    log::Level l;
    if (log::ParseLevel(*level, &l)) log::SetThreshold(l);
  }
  if (auto configured = OnConfigureSettings(settings_); !configured) {
    Fail(configured.error());
    return configured;
  }
  // After the program's hook, which may describe settings of its own.
  std::vector<std::string_view> warned;
  for (const auto& [key, value] : options) {
    if (settings_.FindSetting(key) != nullptr || std::find(warned.begin(), warned.end(), key) != warned.end()) continue;
    warned.push_back(key);
    log::Warning(log::kCore, "unknown option --{} has no effect; the nearest known option is --{} (see --help)", key,
                 settings_.NearestKnownKey(key));
  }
  for (const std::string& stray : args.Ignored()) {
    log::Warning(log::kCore, "the argument \"{}\" is not an option (--key=value) and has no effect", stray);
  }
  std::vector<std::string> modules;
  OnModules(modules);
  if (auto ok = OnInit(); !ok) {
    Fail(ok.error());
    return ok;
  }
  initialized_ = true;
  log::Debug(log::kCore, "{} initialised", name_);
  return {};
}

std::string App::HelpText() const {
  std::string out = fmt::format(
      "{}\n"
      "usage: {} [--key=value | --key value | --key] ...\n"
      "  --help       print this text and end\n"
      "  --version    print the version and end\n"
      "A bare --key of a true/false setting sets it to true. The settings, with the value each\n"
      "has when it is not given:\n",
      version_text_, name_);
  for (const SettingInfo& s : settings_.KnownSettings()) {
    const std::string fallback = settings_.DefaultText(s);
    out += fallback.empty() ? fmt::format("  --{} (no default)\n", s.key)
                            : fmt::format("  --{} (default: {})\n", s.key, fallback);
    out += fmt::format("      {}\n", s.meaning);
  }
  return out;
}

void App::Run() {
  if (!initialized_) return;
  OnRun();
}

int App::Shutdown() {
  if (!shut_down_) {
    shut_down_ = true;
    OnShutdown();
  }
  return exit_code();
}

// ---- TitleApp --------------------------------------------------------------------------------

TitleApp::TitleApp(std::string_view name, const ppc::PPCImage& image) : App(name), image_(image) {}

TitleApp::~TitleApp() {
  StopServices();
  TitleApp* self = this;
  g_title_app.compare_exchange_strong(self, nullptr);
}

AppSysRequirements TitleApp::GetRequirements() const { return {memory::kGuestSpaceSize}; }

void TitleApp::ReportError(std::string_view message) { App::ReportError(message); }

platform::CrashReporterOptions TitleApp::GetCrashOptions() { return {}; }
void TitleApp::OnStop() {}
void TitleApp::OnRelease() {}
Result<void> TitleApp::OnTitleLaunch(kernel::TitleRuntime&) { return {}; }
void TitleApp::OnTitleExit(kernel::TitleExitReason reason) {
  log::Info(log::kCore, "title ended ({})", static_cast<int>(reason));
}

Result<void> TitleApp::LaunchTitle() {
  auto fail = [&](std::string message) -> Result<void> {
    Error e{ErrorKind::kNotFound, std::move(message), 0};
    Fail(e);
    return unexpected<Error>(e);
  };
  if (answered()) return {};
  if (!initialized()) return fail("the application is not initialised");
  std::string root = settings().GameRoot();
  if (root.empty()) {
    return fail("no title folder given: start with --title.game_root=<folder holding default.xex>");
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) {
    return fail(fmt::format("title folder '{}' does not exist or is not a folder", root));
  }
  if (auto ok = ppc::RegisterFunctionTable(image_.functions); !ok) return fail(ok.error().message);

  arena_ = std::make_unique<memory::GuestArena>();
  if (image_.image_size && !arena_->Commit(image_.image_base, image_.image_size)) {
    return fail("cannot set up the title image's memory");
  }
  memory::SetCurrentArena(arena_.get());
  if (image_.entry_point && !ppc::ResolveFunction(image_.entry_point)) {
    return fail(fmt::format("the title's entry {:#010x} has no function", image_.entry_point));
  }
  runtime_ = kernel::TitleRuntime{&settings(), arena_.get(), &image_};
  for (auto& service : services_) {
    if (auto ok = service->Start(runtime_); !ok) {
      StopServices();
      auto failed = fail(fmt::format("{}: {}", service->Name(), ok.error().message));
      if (ok.error().code != 0) SetExitCode(ok.error().code);
      return failed;
    }
    ++started_services_;
  }
  if (auto ok = OnTitleLaunch(runtime_); !ok) {
    Fail(ok.error());
    return ok;
  }
  g_title_app.store(this);
  launched_ = true;
  log::Info(log::kCore, "title launched from {}", root);
  return {};
}

void TitleApp::OnRun() {
  if (!launched_) return;
  ppc::GuestFunction entry = image_.entry_point ? ppc::ResolveFunction(image_.entry_point) : nullptr;
  if (!entry) {
    OnTitleExit(kernel::TitleExitReason::kReturned);
    return;
  }
  // Set by the title's thread as it ends, under done_mutex, so the pump below wakes at once.
  std::mutex done_mutex;
  std::condition_variable done_changed;
  bool done = false;
  kernel::TitleExitReason reason = kernel::TitleExitReason::kReturned;
  std::thread title([&] {
    auto ctx = std::make_unique<ppc::PPCContext>();
    try {
      entry(*ctx, arena_->base());
      SetExitCode(static_cast<int>(ctx->Result32()));
    } catch (const std::exception& e) {
      reason = kernel::TitleExitReason::kFailed;
      ReportError(fmt::format("the title stopped: {}", e.what()));
      SetExitCode(1);
    } catch (...) {
      reason = kernel::TitleExitReason::kFailed;
      ReportError("the title stopped: unknown exception");
      SetExitCode(1);
    }
    std::lock_guard lock(done_mutex);
    done = true;
    done_changed.notify_all();
  });
  // The main thread pumps the window and the services every 4 ms while the title runs: a
  // quarter of a frame, soon enough for every event, without waking a thousand times a second.
  // The title's end wakes it at once.
  // Once the end is asked for, the title has kTitleEndLimit to reach its own end. A thread of
  // its own keeps that time, so that a pump that takes long (a device that stalls) cannot hold
  // the end up either.
  bool pumping = pump_ || !services_.empty();
  std::thread end_watch;
  auto watch_the_end = [&] {
    if (end_watch.joinable() || !QuitRequested()) return;
    const auto deadline = std::chrono::steady_clock::now() + kTitleEndLimit;
    end_watch = std::thread([&, deadline] {
      std::unique_lock lock(done_mutex);
      if (!done_changed.wait_until(lock, deadline, [&] { return done; })) EndWithoutTitle();
    });
  };
  for (;;) {
    {
      std::lock_guard lock(done_mutex);
      if (done) break;
    }
    watch_the_end();
    if (pump_ && !pump_()) RequestQuit();
    watch_the_end();
    for (size_t i = 0; i < started_services_; ++i) {
      if (!services_[i]->Pump()) RequestQuit();
      watch_the_end();
    }
    std::unique_lock lock(done_mutex);
    if (done_changed.wait_for(lock, std::chrono::milliseconds(pumping ? 4 : 5), [&] { return done; })) break;
  }
  title.join();
  if (end_watch.joinable()) end_watch.join();
  StopServices();
  if (QuitRequested() && reason == kernel::TitleExitReason::kReturned) reason = kernel::TitleExitReason::kQuit;
  OnTitleExit(reason);
}

void TitleApp::EndWithoutTitle() {
  // The title's thread is still in a step (a call the device holds up, a wait that does not
  // end) and still uses the services, the guest memory and this object: none of them may go
  // while it runs, so the process ends here, with nothing torn down. Standard output and error
  // are flushed (the title's line-buffered files hold no whole line unwritten); a file the
  // title was replacing keeps its old contents (the new ones sit in a temporary file that the
  // next use of its folder removes), and a save package without its metadata is not listed
  // and is made again by the next save.
  log::Warning(log::kCore,
               "the title has not ended {} ms after the end was asked for; the program ends without waiting "
               "for it (exit code {})",
               kTitleEndLimit.count(), exit_code());
  // A stream the title's thread is writing to right now is left as it is: waiting for its lock
  // is waiting for the title.
  for (FILE* stream : {stdout, stderr}) {
    if (::ftrylockfile(stream) != 0) continue;
    std::fflush(stream);
    ::funlockfile(stream);
  }
  std::_Exit(exit_code());
}

void TitleApp::StopServices() {
  while (started_services_ > 0) {
    --started_services_;
    services_[started_services_]->Stop();
  }
}

TitleApp* CurrentTitleApp() { return g_title_app.load(); }

bool RunQuitRequested() {
  const TitleApp* app = g_title_app.load();
  return app != nullptr && app->QuitRequested();
}

namespace {
// Wakes the waits of SleepUntilOrQuit when a quit is requested.
std::mutex g_quit_mutex;
std::condition_variable g_quit_requested;
}  // namespace

void App::RequestQuit() {
  quit_requested_.store(true);
  std::lock_guard lock(g_quit_mutex);
  g_quit_requested.notify_all();
}

void SleepUntilOrQuit(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(g_quit_mutex);
  g_quit_requested.wait_until(lock, deadline, [] { return RunQuitRequested(); });
}

// ---- process entry ---------------------------------------------------------------------------

void RegisterExitFunction(void (*fn)()) {
  auto& e = Exits();
  std::lock_guard lock(e.mutex);
  e.fns.push_back(fn);
}

void RunExitFunctions() {
  for (;;) {
    void (*fn)() = nullptr;
    {
      auto& e = Exits();
      std::lock_guard lock(e.mutex);
      if (e.fns.empty()) return;
      fn = e.fns.back();
      e.fns.pop_back();
    }
    fn();
  }
}

size_t PendingExitFunctions() {
  auto& e = Exits();
  std::lock_guard lock(e.mutex);
  return e.fns.size();
}

int RunProcessEntry(std::span<const StaticInitializer> initializers, int (*main)()) {
  for (const auto& init : initializers) {
    if (init.init) init.init();
  }
  int code = main ? main() : 0;
  RunExitFunctions();
  return code;
}

namespace detail {

CLIArgList GetWindowsCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  bool first = true;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] != '\0') continue;
    if (!first) args.emplace_back(all.substr(start, i - start));
    first = false;
    start = i + 1;
  }
  return CLIArgList::Parse(args);
}

int ReportEntryFailure(const char* message) {
  std::fprintf(stderr, "fatal: %s\n", message ? message : "unknown failure");
  return 1;
}

}  // namespace detail
}  // namespace rex::app
