// The save-data screen: the cursor over rows 1 and 2, the question and what each answer starts,
// asking again, no input while a save-data task runs, the storage going away under the list and
// under the question, the draw as a journal table, and a question destroyed without a start.
#include <gtest/gtest.h>

#include "title/memory/memory.h"
#include "testing/frontend/item_screens_fixture.h"
#include "title/frontend/menus/screen_values.h"

namespace title::frontend {
namespace {

namespace pad = test::frontend::pad;

class SaveDataScreenTest : public ItemScreensTest {
 protected:
  void SetUp() override {
    ItemScreensTest::SetUp();
    live::InitStorageSlot(live::GetStorageState().slots[0]);
    GiveSideZeroStorage();
    s_.side = 0;
  }
  void Press(uint16_t button) {
    Tap(0, button);
    Frame();
  }
  void OpenScreen() { Open(s_, s_.listWindow, kSaveDataTaskName); }
  // Confirm on row 1, then the question's answer: 0 yes, 1 no, -1 none (the question is ended).
  void Ask() {
    ASSERT_EQ(s_.row, kSaveDataSaveRow);
    Press(pad::kA);
    ASSERT_TRUE(base::IsTaskListed(s_.question));
    ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(s_.question.boxWindow); }, 40));
  }
  void Answer(int32_t answer) {
    if (answer == 0) Press(pad::kUp);
    Press(pad::kA);
    ASSERT_TRUE(FramesUntil([&] { return base::IsTaskListed(s_.question) == 0; }, 40));
  }
  static bool LoadRequested() {
    return SaveRequested() && live::SaveContextObject()->kind == live::kSaveKindLoad;
  }

  SaveDataScreen s_;
};

TEST_F(SaveDataScreenTest, TheCursorStaysOnTheShownRows) {
  OpenScreen();
  EXPECT_EQ(s_.row, 1);
  EXPECT_EQ(s_.line1TextId, 131);
  EXPECT_EQ(s_.line2TextId, kSaveDataGuideText);
  Press(pad::kUp);
  EXPECT_EQ(s_.row, 1);
  Press(pad::kDown);
  EXPECT_EQ(s_.row, 2);
  EXPECT_EQ(s_.line1TextId, 132);
  Press(pad::kDown);
  EXPECT_EQ(s_.row, 2);
  Press(pad::kUp);
  Press(pad::kUp);
  EXPECT_EQ(s_.row, 1);
  Press(pad::kB);
  EXPECT_TRUE(UntilEnded(s_));
}

// The question offers answer 1 preselected; no (or no answer) starts nothing, yes starts one load
// of the stored data; the list is usable again once that task has ended, and asks again.
TEST_F(SaveDataScreenTest, TheQuestionsAnswersAndWhatTheyStart) {
  OpenScreen();
  Ask();
  EXPECT_EQ(s_.question.answer, kSaveQuestionPreselected);
  EXPECT_NE(s_.question.choiceOffered, 0);
  EXPECT_EQ(s_.question.inputSideMode, 0);
  EXPECT_EQ(s_.question.guideShown, 0);
  EXPECT_STREQ(s_.question.message, "<634>");
  Answer(1);
  Frames(3);
  EXPECT_FALSE(SaveRequested());
  // Asked again after the no: the question is reset, not answered already.
  Ask();
  EXPECT_EQ(GetDialogAnswer(s_.question), -1);
  Answer(0);
  Frame();
  EXPECT_TRUE(LoadRequested());
  EXPECT_EQ(live::SaveContextObject()->payload, live::GetStorageState().slots[0].bytes);
  Frames(3);
  EXPECT_EQ(GetDialogAnswer(s_.question), -1);  // consumed: one load only
  // While the task runs the list takes no input, cancel included.
  Press(pad::kDown);
  Press(pad::kB);
  EXPECT_EQ(s_.row, 1);
  EXPECT_EQ(s_.closing, 0);
  EndSaveTask();
  Frame();
  Press(pad::kDown);
  EXPECT_EQ(s_.row, 2);
  // The device check row.
  Press(pad::kA);
  EXPECT_TRUE(SaveRequested());
  EXPECT_NE(live::SaveContextObject()->kind, live::kSaveKindLoad);
  EndSaveTask();
  Frame();
  Press(pad::kB);
  EXPECT_TRUE(UntilEnded(s_));
}

// The storage going away closes the list; under the question it ends the question first (no
// answer, nothing started), then the screen.
TEST_F(SaveDataScreenTest, LosingTheStorageEndsTheQuestionThenTheScreen) {
  for (bool asking : {false, true}) {
    SCOPED_TRACE(asking);
    GiveSideZeroStorage();
    OpenScreen();
    if (asking) Ask();
    live::GetSigninState().signed_in_mask = 0;
    Frame();
    if (asking) {
      ASSERT_TRUE(FramesUntil([&] { return base::IsTaskListed(s_.question) == 0; }, 10));
      EXPECT_EQ(GetDialogAnswer(s_.question), -1);
      Frame();
    }
    EXPECT_EQ(s_.closing, 1);
    EXPECT_TRUE(UntilEnded(s_));
    EXPECT_FALSE(SaveRequested());
  }
}

// The draw: title 427, then texts 556 and 558 on the first two lines (row 0 left out); the cursor
// on the current row, none when that row is left out; nothing while the window opens.
TEST_F(SaveDataScreenTest, TheDrawAsAJournalTable) {
  ASSERT_TRUE(base::StartTask(s_, kSaveDataTaskName));
  for (int i = 0; i < 8 && !IsWindowOpen(s_.listWindow); ++i) {
    Frame();
    if (!IsWindowOpen(s_.listWindow)) {
      EXPECT_TRUE(SlotTexts().empty()) << journal().Table();
    }
  }
  Frame();
  EXPECT_EQ(SlotTexts(), (std::vector<std::string>{T(427), T(556), T(558)})) << journal().Table();
  const auto part91 = test::frontend_widgets::Part(91);
  EXPECT_FLOAT_EQ(Line(556)->y, part91.y);
  EXPECT_FLOAT_EQ(Line(558)->y, part91.y + CurrentScreenLayout().menuListTextHeight + CurrentScreenLayout().menuListLineGap);
  EXPECT_EQ(s_.listWindow.cursorPlaced, 1);
  s_.row = 0;
  Frame();
  EXPECT_EQ(s_.listWindow.cursorPlaced, 0);
  s_.row = 1;
  Press(pad::kB);
  EXPECT_TRUE(UntilEnded(s_));
}

// A question built and destroyed without ever being started lists no task and gives its memory
// back.
TEST_F(SaveDataScreenTest, AQuestionDestroyedUnstartedLeavesNothingBehind) {
  const uint32_t tasks = ListedTaskCount();
  const auto heaps = HeapBlocksInUse();
  const uint32_t block = memory::OperatorNew(sizeof(DialogTask));
  ASSERT_NE(block, 0u);
  auto* dialog = reinterpret_cast<DialogTask*>(rex::memory::CurrentArena()->ToHost(block));
  ConstructDialogTask(dialog);
  InitDialogTask(*dialog);
  EXPECT_EQ(ListedTaskCount(), tasks);
  EXPECT_EQ(DestroyDialogTask(dialog, 1), dialog);
  EXPECT_EQ(ListedTaskCount(), tasks);
  EXPECT_EQ(HeapBlocksInUse(), heaps);
}

}  // namespace
}  // namespace title::frontend
