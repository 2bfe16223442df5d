// The platform's threads and the disc error they show: routines run with their parameter and
// are joined at shutdown (a waiting one is asked to stop); the disc error shows its box through
// the host's presenter, waits for the answer on its own thread and is logged.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/xam/threads.h"
#include "platform/xam/xam.h"
#include "platform/xam/xam_constants.h"
#include "rex/base/log.h"
#include "rex/ui/message_box.h"

namespace platform::xam {
namespace {

std::atomic<uint32_t> g_sum{0};
std::atomic<bool> g_stopped{false};

// Waits until a condition holds, at most two seconds.
template <class F>
bool WaitFor(F f) {
  for (int i = 0; i < 2000 && !f(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return f();
}

TEST(PlatformThreadsTest, RunWithTheirParameterAndAreJoined) {
  JoinPlatformThreads();
  g_sum = 0;
  uint32_t ids[2] = {};
  const uint32_t a = CreateThreadHandle(nullptr, 0, [](uint32_t p) { return g_sum += p, 0u; }, 5, 0, &ids[0]);
  const uint32_t b = CreateThreadHandle(nullptr, 0, [](uint32_t p) { return g_sum += p, 0u; }, 7, 0, &ids[1]);
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_EQ(PlatformThreadCount(), 2u);
  JoinPlatformThreads();
  EXPECT_EQ(g_sum.load(), 12u);
  EXPECT_EQ(PlatformThreadCount(), 0u);
  EXPECT_EQ(CreateThreadHandle(nullptr, 0, nullptr, 0, 0, nullptr), 0u);
  EXPECT_FALSE(ThreadStopRequested());  // not a platform thread

  // A routine that waits gives up when the shutdown asks it to.
  g_stopped = false;
  CreateThreadHandle(
      nullptr, 0,
      [](uint32_t) {
        for (int i = 0; i < 10000 && !ThreadStopRequested(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        g_stopped = ThreadStopRequested();
        return 0u;
      },
      0, 0, nullptr);
  JoinPlatformThreads();
  EXPECT_TRUE(g_stopped.load());
}

TEST(PlatformThreadsTest, TheDiscErrorWaitsForItsBoxThenEnds) {
  JoinPlatformThreads();
  rex::log::ScopedCapture capture(rex::log::Level::kInfo);
  std::optional<rex::ui::MessageBoxRequest> shown;
  rex::ui::MessageBoxPresenter presenter([&](const rex::ui::MessageBoxRequest& r) {
    shown = r;
    return std::optional<int32_t>(0);
  });
  rex::ui::SetCurrentMessageBoxPresenter(&presenter);
  SystemServices services(ServicesConfig{}, nullptr, nullptr);
  InstallServices(&services);
  static std::atomic<bool> returned{false};
  returned = false;
  CreateThreadHandle(
      nullptr, 0,
      [](uint32_t user) {
        ShowDiscErrorAndExit(user);
        returned = true;
        return 0u;
      },
      2, 0, nullptr);
  ASSERT_TRUE(WaitFor([&] { return presenter.Waiting() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * kDiscErrorPollMs));
  EXPECT_FALSE(returned.load());  // waits for the player
  EXPECT_EQ(presenter.PumpMainThread(), 1u);
  ASSERT_TRUE(WaitFor([&] { return returned.load(); }));
  JoinPlatformThreads();
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->title, kDiscErrorTitle);
  EXPECT_EQ(shown->text, kDiscErrorText);
  EXPECT_TRUE(shown->error_icon);
  const std::vector<std::string> lines = capture.sink().Messages("xam");
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("disc read error for user 2") != std::string::npos; }));

  // Without an answer the shutdown still gets the thread back.
  CreateThreadHandle(nullptr, 0, [](uint32_t) { return ShowDiscErrorAndExit(255), 0u; }, 0, 0, nullptr);
  ASSERT_TRUE(WaitFor([&] { return presenter.Waiting() == 1; }));
  JoinPlatformThreads();
  EXPECT_EQ(presenter.Waiting(), 0u);  // the box was withdrawn
  InstallServices(nullptr);
  rex::ui::SetCurrentMessageBoxPresenter(nullptr);
}

}  // namespace
}  // namespace platform::xam
