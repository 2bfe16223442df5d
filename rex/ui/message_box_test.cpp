/*
 * Checks the message box presenter and its service with lambdas and a fake box in place of SDL or
 * a child process, so no real window opens. Tests post boxes, pump on the test's own thread and
 * take the answers by ticket. Blocking show functions finish a box inside one pump; FakeBox stays
 * open across pumps until its shared state is given an answer or it is ended. One test adds a
 * second thread that posts and polls while the first pumps.
 */
#include "rex/ui/message_box.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "rex/base/log.h"

namespace rex::ui {
namespace {

// The text is derived from the title, so Box("Disc") carries "text of Disc", which the logging
// test searches for.
MessageBoxRequest Box(std::string title, std::vector<std::string> buttons = {"OK"}, uint32_t focus = 0) {
  MessageBoxRequest r;
  r.title = std::move(title);
  r.text = "text of " + r.title;
  r.buttons = std::move(buttons);
  r.focus = focus;
  return r;
}

TEST(MessageBoxPresenter, BoxesAreShownInTurnAndEachAnswerIsHandedOutOnce) {
  std::vector<std::string> shown;
  MessageBoxPresenter p([&](const MessageBoxRequest& r) -> std::optional<int32_t> {
    shown.push_back(r.title);
    // "first" answers its focus button 1, "second" answers -1, so the two tickets cannot be mixed
    // up unnoticed.
    return r.title == "second" ? -1 : static_cast<int32_t>(r.focus);
  });
  const uint64_t a = p.Post(Box("first", {"Yes", "No"}, 1));
  const uint64_t b = p.Post(Box("second"));
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(p.Take(a), std::nullopt);  // not shown yet
  EXPECT_EQ(p.Waiting(), 2u);
  EXPECT_EQ(p.PumpMainThread(), 2u);
  EXPECT_EQ(shown, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(p.Take(a), 1);
  EXPECT_EQ(p.Take(a), std::nullopt);
  EXPECT_EQ(p.Take(b), -1);  // closed without a button
  EXPECT_EQ(p.PumpMainThread(), 0u);
}

TEST(MessageBoxPresenter, AWithdrawnBoxIsNotShownAndItsAnswerDropped) {
  MessageBoxPresenter* self = nullptr;
  uint64_t showing = 0;
  std::vector<std::string> shown;
  MessageBoxPresenter p([&](const MessageBoxRequest& r) -> std::optional<int32_t> {
    shown.push_back(r.title);
    // Withdraw is called from inside the show function, so the presenter must accept it while a
    // pump is running on the same thread.
    self->Withdraw(showing);  // the title gives up while the box shows
    return 0;
  });
  self = &p;
  const uint64_t gone = p.Post(Box("gone"));
  showing = p.Post(Box("showing"));
  p.Withdraw(gone);
  // The box withdrawn while showing still counts as finished; "gone" was dropped from the queue
  // and does not.
  EXPECT_EQ(p.PumpMainThread(), 1u);
  EXPECT_EQ(shown, (std::vector<std::string>{"showing"}));
  EXPECT_EQ(p.Take(showing), std::nullopt);
  EXPECT_EQ(p.Take(gone), std::nullopt);
}

TEST(MessageBoxPresenter, ABoxThatCannotBeShownAnswersItsFirstButtonAndIsLogged) {
  log::ScopedCapture capture;
  MessageBoxPresenter p([](const MessageBoxRequest&) -> std::optional<int32_t> { return std::nullopt; });
  // Focus is 1 while the expected answer is 0: the fallback takes the first button, not the
  // focused one.
  const uint64_t t = p.Post(Box("Disc", {"Retry", "Quit"}, 1));
  p.PumpMainThread();
  EXPECT_EQ(p.Take(t), 0);
  ASSERT_EQ(capture.sink().Messages("ui").size(), 1u);
  EXPECT_NE(capture.sink().Messages("ui")[0].find("\"Disc\" \"text of Disc\" [Retry] [Quit]"), std::string::npos);
}

TEST(MessageBoxPresenter, TheTitleThreadPostsAndPollsWhileTheMainThreadShows) {
  MessageBoxPresenter p([](const MessageBoxRequest& r) -> std::optional<int32_t> {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return static_cast<int32_t>(r.focus);
  });
  std::atomic<bool> done{false};
  // Written by the title thread and read after its join, so it needs no lock.
  std::vector<int32_t> answers;
  std::thread title([&] {
    for (uint32_t i = 0; i < 20; ++i) {
      const uint64_t t = p.Post(Box("box", {"a", "b", "c"}, i % 3));
      std::optional<int32_t> a;
      // Bounded polling: 20000 sleeps of at least 100 microseconds give each box two seconds or
      // more, and a missing answer is recorded as -2, which no button yields.
      for (int polls = 0; !a && polls < 20000; ++polls) {
        a = p.Take(t);
        if (!a) std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      answers.push_back(a.value_or(-2));
    }
    done = true;
  });
  // The limit keeps a stuck presenter from hanging the test; the title thread's own bounded polls
  // let the join return.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done && std::chrono::steady_clock::now() < limit) {
    p.PumpMainThread();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  title.join();
  ASSERT_EQ(answers.size(), 20u);
  for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(answers[i], static_cast<int32_t>(i % 3));
}

// A box started without waiting: open until the test answers it, ended when taken away.
struct FakeBox final : ShowingBox {
  // Kept outside the box because the presenter owns and may destroy the FakeBox, while the test
  // still reads what happened to it.
  struct State {
    std::optional<int32_t> answer;
    bool ended = false;
    int polls = 0;
  };
  explicit FakeBox(State* state) : state(state) {}
  std::optional<int32_t> Poll() override {
    ++state->polls;
    return state->answer;
  }
  void End() override { state->ended = true; }
  State* state;
};

// The main thread never waits for a box shown away from it: a pump polls it and goes on; its
// answer comes at a later pump, a withdrawn box is ended, and at the run's end the box is
// ended and it and every later box are answered as closed.
TEST(MessageBoxPresenter, ABoxShownAwayFromTheMainThreadIsPolledEndedAndClosed) {
  // Three boxes are expected to start; the fourth state lets an unwanted start show up in the
  // count. The vector keeps its size, so the pointers into it stay valid.
  std::vector<FakeBox::State> states(4);
  size_t started = 0;
  MessageBoxPresenter p(MessageBoxPresenter::StartFunction([&](const MessageBoxRequest&) -> std::unique_ptr<ShowingBox> {
    return started < states.size() ? std::make_unique<FakeBox>(&states[started++]) : nullptr;
  }));
  const uint64_t first = p.Post(Box("first", {"Yes", "No"}));
  const uint64_t second = p.Post(Box("second"));
  EXPECT_EQ(p.PumpMainThread(), 0u);  // showing: the pump returns
  EXPECT_EQ(p.PumpMainThread(), 0u);
  EXPECT_EQ(started, 1u);
  // Two pumps made two polls, so a box is already polled in the pump that starts it.
  EXPECT_EQ(states[0].polls, 2);
  EXPECT_EQ(p.Take(first), std::nullopt);
  states[0].answer = 1;
  EXPECT_EQ(p.PumpMainThread(), 1u);  // the first is over, the second starts
  EXPECT_EQ(p.Take(first), 1);
  EXPECT_EQ(started, 2u);
  p.Withdraw(second);
  // Ending a withdrawn box counts as finishing it.
  EXPECT_EQ(p.PumpMainThread(), 1u);
  EXPECT_TRUE(states[1].ended);
  EXPECT_EQ(p.Take(second), std::nullopt);  // nobody wants it
  const uint64_t third = p.Post(Box("third"));
  p.PumpMainThread();
  ASSERT_EQ(started, 3u);
  p.CloseAll();
  EXPECT_TRUE(states[2].ended);
  EXPECT_EQ(p.Take(third), -1);
  const uint64_t late = p.Post(Box("late"));
  p.PumpMainThread();
  EXPECT_EQ(started, 3u);  // not shown
  EXPECT_EQ(p.Take(late), -1);
}

TEST(MessageBoxService, InstallsItsPresenterOnlyWithADisplay) {
  const char* old_display = std::getenv("DISPLAY");
  // Copied at once, because changing the environment can invalidate the pointer getenv returned.
  const std::string saved_display = old_display ? old_display : "";
  const char* old_wayland = std::getenv("WAYLAND_DISPLAY");
  const std::string saved_wayland = old_wayland ? old_wayland : "";
  kernel::TitleRuntime runtime;
  {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    MessageBoxService service;
    ASSERT_TRUE(service.Start(runtime));
    EXPECT_EQ(CurrentMessageBoxPresenter(), nullptr);
    service.Stop();
  }
  {
    ::setenv("DISPLAY", ":77", 1);
    MessageBoxService service([](const MessageBoxRequest&) -> std::optional<int32_t> { return 0; });
    ASSERT_TRUE(service.Start(runtime));
    EXPECT_EQ(CurrentMessageBoxPresenter(), &service.presenter());
    const uint64_t t = service.presenter().Post(Box("x"));
    EXPECT_TRUE(service.Pump());
    EXPECT_EQ(service.presenter().Take(t), 0);
    service.Stop();
    EXPECT_EQ(CurrentMessageBoxPresenter(), nullptr);
  }
  // An unset variable is unset again rather than set to an empty text, so later tests in this
  // process find the environment as it was.
  old_display ? ::setenv("DISPLAY", saved_display.c_str(), 1) : ::unsetenv("DISPLAY");
  if (old_wayland) ::setenv("WAYLAND_DISPLAY", saved_wayland.c_str(), 1);
}

}  // namespace
}  // namespace rex::ui
