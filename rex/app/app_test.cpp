#include "rex/app/app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "rex/base/log.h"
#include "rex/ppc/function_table.h"

namespace rex::app {
namespace {

std::vector<std::string> g_trace;

void InitA() {
  g_trace.push_back("init a");
  RegisterExitFunction([] { g_trace.push_back("exit a"); });
}
void InitB() {
  g_trace.push_back("init b");
  RegisterExitFunction([] { g_trace.push_back("exit b"); });
}
int TitleMain() {
  g_trace.push_back("main");
  return 42;
}

constexpr StaticInitializer kInitializers[] = {{"a", InitA}, {"b", InitB}};

void ProcessEntry(ppc::PPCContext& ctx, uint8_t*) {
  ctx.SetResult32(static_cast<uint32_t>(RunProcessEntry(kInitializers, TitleMain)));
}

const ppc::FuncMapping kFunctions[] = {{0x82100000, 0, ProcessEntry}, {0, 0, nullptr}};
const ppc::PPCImage kImage = {0x82100000, 0x1000, 0x82000000, 0x200000, kFunctions,
                              nullptr,    nullptr, nullptr,   nullptr,  nullptr, 0x82100000};

class TestApp final : public TitleApp {
 public:
  TestApp() : TitleApp("test_title", kImage) {}
  Result<void> OnConfigureSettings(SettingsRegistry& s) override {
    configured = true;
    return s.SetText(SettingLayer::kProgram, "hid.mnk_mode", "true");
  }
  bool configured = false;
};

std::vector<std::string> Args(std::initializer_list<std::string> a) { return a; }

TEST(AppFrame, RunsTheWholeLifeCycle) {
  ppc::ScopedFunctionRegistry functions;
  log::ScopedCapture capture;
  g_trace.clear();
  auto root = std::filesystem::temp_directory_path().string();
  TestApp app;
  auto args = Args({"--title.game_root=" + root, "--gpu.vsync", "false", "--log.level=warning"});
  ASSERT_TRUE(app.Init(CLIArgList::Parse(args)));
  EXPECT_TRUE(app.configured);
  EXPECT_FALSE(app.settings().Vsync());
  EXPECT_EQ(app.settings().GetLayerText(SettingLayer::kProgram, "hid.mnk_mode"), "true");
  EXPECT_EQ(log::GetThreshold(), log::Level::kWarning);
  ASSERT_TRUE(app.LaunchTitle());
  EXPECT_EQ(CurrentTitleApp(), &app);
  EXPECT_TRUE(app.arena()->IsCommitted(0x82000000, 0x200000));
  app.Run();
  EXPECT_EQ(app.Shutdown(), 42);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"init a", "init b", "main", "exit b", "exit a"}));
  EXPECT_EQ(PendingExitFunctions(), 0u);
}

// A pacing wait ends when the running title's quit is requested, and one that starts after the
// request returns at once; before it, the wait keeps its deadline.
TEST(AppFrame, PacingWaitsEndAtTheQuitRequest) {
  ppc::ScopedFunctionRegistry functions;
  log::ScopedCapture capture;
  TestApp app;
  auto args = Args({"--title.game_root=" + std::filesystem::temp_directory_path().string()});
  ASSERT_TRUE(app.Init(CLIArgList::Parse(args)));
  ASSERT_TRUE(app.LaunchTitle());
  const auto start = std::chrono::steady_clock::now();
  SleepUntilOrQuit(start + std::chrono::milliseconds(20));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));  // no quit: the whole wait
  EXPECT_FALSE(RunQuitRequested());
  std::promise<void> woke;
  std::thread sleeper([&] {
    SleepUntilOrQuit(std::chrono::steady_clock::now() + std::chrono::minutes(10));
    woke.set_value();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  app.RequestQuit();
  // A bound on a failure only: the wait would otherwise last ten minutes.
  const bool ended = woke.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  EXPECT_TRUE(ended);
  if (!ended) sleeper.detach();
  else sleeper.join();
  EXPECT_TRUE(RunQuitRequested());
  SleepUntilOrQuit(std::chrono::steady_clock::now() + std::chrono::minutes(10));  // returns at once
  app.Shutdown();
}

class TracingService final : public TitleService {
 public:
  TracingService(std::string name, bool fail) : name_(std::move(name)), fail_(fail) {}
  std::string_view Name() const override { return name_; }
  Result<void> Start(kernel::TitleRuntime& runtime) override {
    g_trace.push_back("start " + name_);
    EXPECT_NE(runtime.arena, nullptr);
    if (fail_) return MakeError(ErrorKind::kFailed, "no display");
    return {};
  }
  bool Pump() override {
    ++pumps;
    return true;
  }
  void Stop() override { g_trace.push_back("stop " + name_); }
  static inline int pumps = 0;

 private:
  std::string name_;
  bool fail_;
};

TEST(AppFrame, ServicesStartPumpAndStopInReverse) {
  ppc::ScopedFunctionRegistry functions;
  log::ScopedCapture capture;
  g_trace.clear();
  TestApp app;
  app.AddService(std::make_unique<TracingService>("input", false));
  app.AddService(std::make_unique<TracingService>("window", false));
  auto args = Args({"--title.game_root=" + std::filesystem::temp_directory_path().string()});
  ASSERT_TRUE(app.Init(CLIArgList::Parse(args)));
  ASSERT_TRUE(app.LaunchTitle());
  app.Run();
  EXPECT_EQ(app.Shutdown(), 42);
  EXPECT_EQ(g_trace.front(), "start input");
  EXPECT_EQ(g_trace[1], "start window");
  EXPECT_EQ(g_trace[g_trace.size() - 2], "stop window");
  EXPECT_EQ(g_trace.back(), "stop input");

  // A service that cannot start fails the launch and stops those already started.
  g_trace.clear();
  TestApp broken;
  broken.AddService(std::make_unique<TracingService>("input", false));
  broken.AddService(std::make_unique<TracingService>("window", true));
  ASSERT_TRUE(broken.Init(CLIArgList::Parse(args)));
  auto launched = broken.LaunchTitle();
  ASSERT_FALSE(launched);
  EXPECT_EQ(launched.error().message, "window: no display");
  EXPECT_EQ(g_trace, (std::vector<std::string>{"start input", "start window", "stop input"}));
}

// Titles for the end of a run: one that ends 300 ms after its quit was asked for, and one that
// never ends (a step the device holds up for good).
void SlowToEndEntry(ppc::PPCContext& ctx, uint8_t*) {
  while (!RunQuitRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ctx.SetResult32(5);
}
void StuckEntry(ppc::PPCContext&, uint8_t*) {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
const ppc::FuncMapping kSlowFunctions[] = {{0x82100000, 0, SlowToEndEntry}, {0, 0, nullptr}};
const ppc::FuncMapping kStuckFunctions[] = {{0x82100000, 0, StuckEntry}, {0, 0, nullptr}};
const ppc::PPCImage kSlowImage = {0x82100000, 0x1000, 0x82000000, 0x200000, kSlowFunctions,
                                  nullptr,    nullptr, nullptr,   nullptr,  nullptr, 0x82100000};
const ppc::PPCImage kStuckImage = {0x82100000, 0x1000, 0x82000000, 0x200000, kStuckFunctions,
                                   nullptr,    nullptr, nullptr,   nullptr,  nullptr, 0x82100000};

// Asks the title to end at its first pump (as a quit signal does), and with `stall` takes
// twenty seconds over every later pump (a device that stalls); its stop while the title's thread
// still runs would end the process with SIGABRT.
class EndingService final : public TitleService {
 public:
  explicit EndingService(const bool* title_running, bool stall = false)
      : title_running_(title_running), stall_(stall) {}
  std::string_view Name() const override { return "ending"; }
  bool Pump() override {
    if (stall_ && pumped_) std::this_thread::sleep_for(std::chrono::seconds(20));
    pumped_ = true;
    return false;
  }
  void Stop() override {
    if (*title_running_) std::abort();
    stopped = true;
  }
  bool stopped = false;

 private:
  const bool* title_running_;
  bool stall_;
  bool pumped_ = false;
};

// After the end is asked for, a title that ends within kTitleEndLimit is waited for as ever
// (its exit code, then the services' stop); one that does not end is not, even while a pump
// stalls: the process ends with the run's exit code and one warning, and no service is stopped
// under the title.
TEST(AppFrame, TheEndWaitsForTheTitleOnlyWithinItsLimit) {
  ppc::ScopedFunctionRegistry functions;
  const auto root = "--title.game_root=" + std::filesystem::temp_directory_path().string();
  {
    log::ScopedCapture capture;
    TitleApp app("slow_title", kSlowImage);
    const bool running = false;
    auto service = std::make_unique<EndingService>(&running);
    EndingService* ending = service.get();
    app.AddService(std::move(service));
    ASSERT_TRUE(app.Init(CLIArgList::Parse(Args({root}))));
    ASSERT_TRUE(app.LaunchTitle());
    app.Run();
    EXPECT_TRUE(ending->stopped);
    EXPECT_EQ(app.Shutdown(), 5);
    EXPECT_EQ(capture.sink().Count("core", log::Level::kWarning), 0u);
  }
  for (int failure : {0, 3}) {
    SCOPED_TRACE(failure);
    const bool stall = failure != 0;
    EXPECT_EXIT(
        {
          // A bound on a failure only: a run that waits for the title would never end.
          std::thread([] {
            std::this_thread::sleep_for(std::chrono::seconds(10));
            std::_Exit(102);
          }).detach();
          TitleApp app("stuck_title", kStuckImage);
          const bool running = true;
          app.AddService(std::make_unique<EndingService>(&running, stall));
          if (!app.Init(CLIArgList::Parse(Args({root}))) || !app.LaunchTitle()) std::_Exit(100);
          if (failure != 0) app.FailRun(failure);
          app.Run();
          std::_Exit(101);  // Run returned while the title's thread runs
        },
        ::testing::ExitedWithCode(failure),
        "the title has not ended 1500 ms after the end was asked for; the program ends without waiting for it");
  }
}

TEST(AppFrame, LaunchNeedsATitleFolder) {
  ppc::ScopedFunctionRegistry functions;
  log::ScopedCapture capture;
  for (auto args : {Args({}), Args({"--title.game_root=/no/such/folder/anywhere"})}) {
    TestApp app;
    ASSERT_TRUE(app.Init(CLIArgList::Parse(args)));
    auto launched = app.LaunchTitle();
    ASSERT_FALSE(launched);
    EXPECT_NE(launched.error().message.find("title"), std::string::npos);
    app.Run();  // does nothing
    EXPECT_EQ(app.Shutdown(), 1);
  }
}

TEST(AppFrame, BadSettingFailsInit) {
  log::ScopedCapture capture;
  TestApp app;
  auto args = Args({"--gpu.vsync=perhaps"});
  auto init = app.Init(CLIArgList::Parse(args));
  ASSERT_FALSE(init);
  EXPECT_NE(init.error().message.find("gpu.vsync"), std::string::npos);
  EXPECT_FALSE(app.configured);
  EXPECT_EQ(app.Shutdown(), 1);
}

// A program with a setting of its own, described for --help.
constexpr SettingInfo kProgramOwn[] = {{"zqr.own_switch", SettingKind::kBool, "false", "a switch of the program"}};
class DescribingApp final : public TitleApp {
 public:
  DescribingApp() : TitleApp("test_title", kImage) { SetVersionText("test_title 9.8.7 (commit abcdef012345)"); }
  Result<void> OnConfigureSettings(SettingsRegistry& s) override {
    s.Describe(kProgramOwn);
    return s.SetText(SettingLayer::kProgram, "hid.keybind_a", "K, Space");
  }
};

// --help lists every known setting (the runtime's and the program's) with its default and its
// meaning, --version prints the version line; either ends the run with 0 without a launch,
// whatever else the line holds.
TEST(AppFrame, HelpAndVersionAnswerAndEnd) {
  ppc::ScopedFunctionRegistry functions;
  log::ScopedCapture capture;
  const auto root = "--title.game_root=" + std::filesystem::temp_directory_path().string();
  struct Case {
    std::vector<std::string> args;
    bool help;
  };
  const Case cases[] = {{Args({root, "--help"}), true},
                        {Args({"--gpu.vsync=perhaps", "--version"}), false},
                        {Args({"--version", "--help"}), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    DescribingApp app;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(app.Init(CLIArgList::Parse(c.args)));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(app.answered());
    ASSERT_TRUE(app.LaunchTitle());
    EXPECT_FALSE(app.launched());
    app.Run();
    EXPECT_EQ(app.Shutdown(), 0);
    EXPECT_EQ(out.rfind("test_title 9.8.7 (commit abcdef012345)\n", 0), 0u) << out;
    if (!c.help) {
      EXPECT_EQ(out, "test_title 9.8.7 (commit abcdef012345)\n");
      continue;
    }
    for (const SettingInfo& s : RuntimeSettings()) {
      EXPECT_NE(out.find("  --" + std::string(s.key) + " ("), std::string::npos) << s.key;
      EXPECT_NE(out.find(s.meaning), std::string::npos) << s.key;
    }
    EXPECT_NE(out.find("  --zqr.own_switch (default: false)\n      a switch of the program\n"), std::string::npos);
    EXPECT_NE(out.find("  --hid.keybind_a (default: K, Space)\n"), std::string::npos) << "the program's default";
    EXPECT_NE(out.find("  --log.level (default: info)\n"), std::string::npos);
    EXPECT_NE(out.find("  --title.game_root (no default)\n"), std::string::npos);
  }
}

// An option no setting knows has no effect and gets one warning naming the nearest known
// option (the program's described ones among them); known options get none.
TEST(AppFrame, UnknownOptionsGetOneWarningWithTheNearestKnownOption) {
  log::ScopedCapture capture;
  DescribingApp app;
  auto args = Args({"--gpu.devic=recording", "--gpu.vsync=false", "--zqr.own_swich", "--gpu.devic=vulkan",
                    "--hid.keybind_a=Q"});
  ASSERT_TRUE(app.Init(CLIArgList::Parse(args)));
  const std::vector<std::string> lines = capture.sink().Messages("core");
  std::vector<std::string> warnings;
  for (const auto& r : capture.sink().Records()) {
    if (r.level == log::Level::kWarning) warnings.push_back(r.message);
  }
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], "unknown option --gpu.devic has no effect; the nearest known option is --gpu.device (see --help)");
  EXPECT_EQ(warnings[1],
            "unknown option --zqr.own_swich has no effect; the nearest known option is --zqr.own_switch (see --help)");
  EXPECT_FALSE(app.answered());
}

TEST(AppFrame, CommandLineComesFromTheProcess) {
  auto list = detail::GetWindowsCommandLine();
  // The test runner's own arguments (gtest filters and the like) are all there is.
  for (const auto& a : list.GetAll()) EXPECT_FALSE(a.empty());
  EXPECT_EQ(detail::ReportEntryFailure("boom"), 1);
}

}  // namespace
}  // namespace rex::app
