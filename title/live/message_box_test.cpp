// The message-box task on the scripted services: default titles, the life cycle with the
// system-UI words, the result after an answer or a cancel, and the texts' buffers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "title/core/app/app.h"
#include "testing/live/live_fixture.h"

namespace title::live {
namespace {

class MessageBoxTest : public LiveTest {
 protected:
  void SetUp() override {
    title::core::InstallUpperCalls();  // every area's tables of calls up, as the title's process entry installs them
    LiveTest::SetUp();
    StartListener();
    for (uint32_t user = 0; user < 4; ++user) texts().Put(168 + user, kUserTitles[user]);
    texts().Install();
  }
  static constexpr const char* kUserTitles[4] = {"Player 1", "Player 2", "Player 3", "Player 4"};
  // Frames until the box task has gone (bounded).
  int RunUntilIdle(int limit = 20) {
    int frames = 0;
    while (!IsMessageBoxIdle() && frames < limit) {
      Frame();
      ++frames;
    }
    return frames;
  }
};

TEST_F(MessageBoxTest, TheTitleIsGivenOrTheUsersOrTheDefault) {
  struct Case {
    int32_t user;
    const char* title;
    std::string shown;
  } cases[] = {
      {0, nullptr, "Player 1"}, {3, nullptr, "Player 4"}, {1, "Own title", "Own title"},
      {7, nullptr, "-"},        {-1, nullptr, "-"},       {2, nullptr, "Player 3"},
  };
  xam().dialogs().auto_answer = platform::xam::MessageBoxAnswer{};
  const char* ok = "OK";
  for (const Case& c : cases) {
    ASSERT_TRUE(ShowMessageBox(c.user, c.title, "Text", &ok, 1, 0)) << c.user;
    RunUntilIdle();
    ASSERT_FALSE(xam().dialogs().opened.empty());
    EXPECT_EQ(xam().dialogs().opened.back().title, c.shown) << c.user;
    // The platform is told the user 0-3, else 255 (any user).
    EXPECT_EQ(xam().dialogs().opened.back().user, c.user >= 0 && c.user < 4 ? uint32_t(c.user) : 255u);
  }
  // Without the message table the user's title text is missing too.
  texts().Remove();
  ASSERT_TRUE(ShowMessageBox(2, nullptr, "Text", &ok, 1, 0));
  RunUntilIdle();
  EXPECT_EQ(xam().dialogs().opened.back().title, "-");
}

TEST_F(MessageBoxTest, TheLifeCycleWaitsForTheSystemUiToGo) {
  const char* buttons[] = {"Yes", "No"};
  ASSERT_TRUE(ShowMessageBoxAlt(1, "T", "Continue?", buttons, 2, 1));
  EXPECT_FALSE(ShowMessageBox(0, "T", "again", buttons, 1, 0));  // at most one box
  EXPECT_FALSE(IsMessageBoxIdle());
  Frame();  // the task's start opens the dialog
  ASSERT_EQ(xam().dialogs().opened.size(), 1u);
  EXPECT_EQ(xam().dialogs().opened[0].buttons, (std::vector<std::string>{"Yes", "No"}));
  EXPECT_EQ(xam().dialogs().opened[0].focus, 1u);
  EXPECT_EQ(xam().dialogs().opened[0].style, platform::xam::kMessageBoxErrorIcon);
  EXPECT_EQ(GetSigninState().system_ui_busy, 1);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_FALSE(IsMessageBoxIdle());  // nobody answered
  xam().dialogs().answer = platform::xam::MessageBoxAnswer{false, 1};
  // The answer completes the request at the pump; the listener then clears the busy word from
  // notification 9, and the task ends.
  Frame();
  EXPECT_EQ(MessageBoxTaskObject()->overlapped.status, 0u);
  EXPECT_LE(RunUntilIdle(), 3);
  EXPECT_TRUE(IsMessageBoxIdle());
  EXPECT_EQ(GetSigninState().system_ui_busy, 0);
  EXPECT_EQ(GetMessageBoxResult(), 1);
}

TEST_F(MessageBoxTest, ABoxWaitsUnopenedWhileTheSignInIsRequested) {
  GetSigninState().sign_in_requested = 1;
  xam().dialogs().auto_answer = platform::xam::MessageBoxAnswer{};
  const char* ok = "OK";
  ASSERT_TRUE(ShowMessageBox(0, nullptr, "Later", &ok, 1, 0));
  MessageBoxTask& task = *MessageBoxTaskObject();
  for (int i = 0; i < 5; ++i) {
    PumpConsoleServices();
    base::RunTasks();  // (the listener would open the sign-in dialog first; left out here)
  }
  EXPECT_TRUE(xam().dialogs().opened.empty());
  EXPECT_FALSE(IsMessageBoxIdle());
  EXPECT_EQ(OpenMessageBoxDialog(task), 0);
  GetSigninState().sign_in_requested = 0;
  GetSigninState().system_ui_busy = 1;  // another UI shows
  EXPECT_EQ(OpenMessageBoxDialog(task), 0);
  GetSigninState().system_ui_busy = 0;
  RunUntilIdle();
  EXPECT_EQ(xam().dialogs().opened.size(), 1u);
  EXPECT_TRUE(IsMessageBoxIdle());
}

TEST_F(MessageBoxTest, AnOpenThatThePlatformRefusesIsTriedAgainAtTheNextTick) {
  xam().ScriptNext("ShowMessageBoxDialog", test::xam::FakeServices::Fail(platform::xam::kErrorFunctionFailed));
  xam().dialogs().auto_answer = platform::xam::MessageBoxAnswer{};
  const char* ok = "OK";
  ASSERT_TRUE(ShowMessageBox(0, nullptr, "Retry", &ok, 1, 0));
  RunUntilIdle();
  EXPECT_EQ(xam().CallsOf({"ShowMessageBoxDialog"}),
            (std::vector<std::string>{"ShowMessageBoxDialog 0 -> 1627", "ShowMessageBoxDialog 0 -> 997"}));
  EXPECT_EQ(GetMessageBoxResult(), 0);
}

TEST_F(MessageBoxTest, ACancelGivesMinusOneAndAnAnswerItsButton) {
  const char* buttons[] = {"A", "B", "C"};
  for (auto [cancelled, button, expect] : {std::tuple{true, 0u, -1}, std::tuple{false, 0u, 0}, std::tuple{false, 2u, 2}}) {
    xam().dialogs().auto_answer = platform::xam::MessageBoxAnswer{cancelled, button};
    ASSERT_TRUE(ShowMessageBox(0, nullptr, "?", buttons, 3, 0));
    RunUntilIdle();
    EXPECT_EQ(GetMessageBoxResult(), expect) << cancelled << " " << button;
  }
}

TEST_F(MessageBoxTest, TheTextsAreFreedAtTheEnd) {
  xam().dialogs().auto_answer = platform::xam::MessageBoxAnswer{};
  const char* buttons[] = {"One", "Two", "Three"};
  const uint32_t blocks = BlocksInUse();
  ASSERT_TRUE(ShowMessageBox(2, "Title", "Some text", buttons, 3, 0));
  MessageBoxTask& task = *MessageBoxTaskObject();
  EXPECT_NE(task.title, 0u);
  EXPECT_NE(task.labels[2], 0u);
  RunUntilIdle();
  EXPECT_EQ(task.title, 0u);
  EXPECT_EQ(task.text, 0u);
  for (uint32_t label : task.labels) EXPECT_EQ(label, 0u);
  EXPECT_EQ(BlocksInUse(), blocks);
}

TEST_F(MessageBoxTest, MissingTextsAreEmptyAndTheButtonCountIsBounded) {
  xam().dialogs().auto_answer = platform::xam::MessageBoxAnswer{};
  texts().Remove();  // no table: every text is missing
  const char* label = frontend::GetMessageText(669);
  ASSERT_EQ(label, nullptr);
  // A missing text and label are copied as empty texts.
  ASSERT_TRUE(ShowMessageBox(0, nullptr, nullptr, &label, 1, 0));
  RunUntilIdle();
  ASSERT_EQ(xam().dialogs().opened.size(), 1u);
  EXPECT_EQ(xam().dialogs().opened[0].text, "");
  EXPECT_EQ(xam().dialogs().opened[0].buttons, (std::vector<std::string>{""}));
  // Every unit past a text's conversion stays zero: a text cut at an invalid character is
  // still terminated.
  const char* ok = "OK";
  ASSERT_TRUE(ShowMessageBox(0, nullptr, "ab\xFF\xFE" "cd", &ok, 1, 0));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(memory::HostPointer(MessageBoxTaskObject()->text))),
            u"ab");
  RunUntilIdle();
  // No buttons: refused (the platform would never show it); more than three: the first three.
  const char* four[] = {"1", "2", "3", "4"};
  EXPECT_FALSE(ShowMessageBox(0, nullptr, "none", four, 0, 0));
  EXPECT_FALSE(ShowMessageBox(0, nullptr, "none", nullptr, 1, 0));
  ASSERT_TRUE(ShowMessageBox(0, nullptr, "four", four, 4, 0));
  RunUntilIdle();
  EXPECT_EQ(xam().dialogs().opened.back().buttons, (std::vector<std::string>{"1", "2", "3"}));
}

}  // namespace
}  // namespace title::live
