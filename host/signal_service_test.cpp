#include "host/signal_service.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "rex/app/app.h"
#include "rex/base/log.h"
#include "rex/ppc/function_table.h"

namespace host {
namespace {

void ProcessEntry(rex::ppc::PPCContext&, uint8_t*) {}

const rex::ppc::FuncMapping kFunctions[] = {{0x82100000, 0, ProcessEntry}, {0, 0, nullptr}};
const rex::ppc::PPCImage kImage = {0x82100000, 0x1000, 0x82000000, 0x200000, kFunctions,
                                   nullptr,    nullptr, nullptr,   nullptr,  nullptr, 0x82100000};

// A quit signal asks the running title to end by itself: a title asleep in its frame pacing
// wakes on the signal, without waiting for the main thread's next pump of the service. The
// service then answers its pumps with false, and its stop leaves the process's own handler.
TEST(SignalService, AQuitSignalEndsTheTitlesWaitWithoutAPump) {
  rex::ppc::ScopedFunctionRegistry functions;
  rex::log::ScopedCapture capture;
  rex::app::TitleApp app("signal_title", kImage);
  const std::vector<std::string> args = {"--title.game_root=" + std::filesystem::temp_directory_path().string()};
  ASSERT_TRUE(app.Init(rex::CLIArgList::Parse(args)));
  ASSERT_TRUE(app.LaunchTitle());
  SignalService service;
  rex::kernel::TitleRuntime runtime;
  ASSERT_TRUE(service.Start(runtime));
  EXPECT_TRUE(service.Pump());
  std::promise<void> woke;
  std::thread title([&] {
    rex::app::SleepUntilOrQuit(std::chrono::steady_clock::now() + std::chrono::minutes(10));
    woke.set_value();
  });
  ASSERT_EQ(::raise(SIGTERM), 0);
  // A bound on a failure only: the wait would otherwise last ten minutes.
  const bool ended = woke.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  EXPECT_TRUE(ended) << "the signal did not reach the title before a pump";
  if (ended) {
    title.join();
  } else {
    app.RequestQuit();
    title.join();
  }
  EXPECT_TRUE(QuitSignalReceived());
  EXPECT_TRUE(app.QuitRequested());
  EXPECT_FALSE(service.Pump());
  size_t said = 0;  // once, whoever answered first
  for (const auto& m : capture.sink().Messages(rex::log::kCore.name)) said += m == "SIGTERM: the title ends" ? 1 : 0;
  EXPECT_EQ(said, 1u);
  service.Stop();
  struct sigaction now = {};
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  app.Shutdown();
}

// In the start, before the title runs, nothing reads a request to end and a step may be held
// up for long: the signal ends the program at once, as it would without the service.
TEST(SignalServiceDeathTest, AQuitSignalInTheStartEndsTheProgramAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int sig : {SIGTERM, SIGINT}) {
    EXPECT_EXIT(
        {
          SignalService service;
          rex::kernel::TitleRuntime runtime;
          if (!service.Start(runtime)) std::_Exit(3);
          ::raise(sig);
          // A step of the start held up: only the signal ends it.
          std::this_thread::sleep_for(std::chrono::seconds(60));
          std::_Exit(0);
        },
        ::testing::KilledBySignal(sig), "");
  }
}

}  // namespace
}  // namespace host
