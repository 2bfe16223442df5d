// Dialog tasks over the front-end scene set: the box's size by the measured message, the
// windows the start opens, the flows through the task manager with real presses and the menu
// sounds, the draw, and the save notice.
#include <gtest/gtest.h>

#include "rex/hid/xinput.h"
#include "testing/frontend/message_table.h"
#include "testing/frontend_widgets/widget_fixture.h"
#include "testing/live/invites.h"
#include "title/frontend/widgets/widgets.h"
#include "testing/title_values/game_values.h"

namespace title::frontend {
namespace {

using test::frontend_widgets::Part;
constexpr uint16_t kDown = rex::hid::kButtonDpadDown, kConfirm = rex::hid::kButtonA, kCancel = rex::hid::kButtonB;
const std::string kDecide = std::string("0:") + std::string(test::title_values::kStandardInputValues.cueDecide);
const std::string kCancelCue = std::string("0:") + std::string(test::title_values::kStandardInputValues.cueCancel);
const std::string kCursor = std::string("1:") + std::string(test::title_values::kStandardInputValues.cueCursor);

class DialogTest : public test::frontend_widgets::WidgetTest {
 protected:
  // Frames until the box window is open (bounded).
  void UntilOpen(DialogTask& d) {
    for (int i = 0; i < 30 && !IsWindowOpen(d.boxWindow); ++i) Frame();
    ASSERT_TRUE(IsWindowOpen(d.boxWindow));
  }
  // One frame with controller `user` pressing the buttons, then one released.
  void PressFrame(uint16_t buttons, int user = 0) {
    Hold(user, buttons);
    Frame();
    Hold(user, 0);
    Frame();
  }
  // Frames until the dialog has left the task list (bounded); the frames it took.
  int UntilEnded(const DialogTask& d) {
    int frames = 0;
    for (; base::IsTaskListed(d) && frames < 40; ++frames) Frame();
    return frames;
  }
  static void FlushSounds() { sound::UpdateSound(); }
};

TEST_F(DialogTest, TheBoxSizeFollowsTheMessageHeightTheChoiceAndTheRequest) {
  // The lines are 28 high with 4 between: 2 lines (60) fit the short limit 2h + s + 1 = 61, 3
  // lines (92) the medium limit 3h + 2s + 1 = 93.
  struct Case {
    const char* message;
    int32_t choice;
    int32_t request;
    int32_t kind;
  };
  const Case cases[] = {
      {"A\nA", 0, 0, 1}, {"A\nA", 1, 0, 2},    {"A\nA\nA", 0, 0, 4}, {"A\nA\nA", 1, 0, 5},
      {"A\nA\nA\nA", 0, 0, 7}, {"A\nA\nA\nA", 1, 0, 8}, {"A\nA", 1, 3, 8}, {"A\nA\nA\nA", 0, 1, 1},
      {"A\nA\nA\nA", 0, 2, 4}, {"A\nA\nA\nA", 0, 4, 7}, {"A\nA", 0, -1, 1}, {nullptr, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.message ? c.message : "(none)") << " choice " << c.choice << " request "
                                    << c.request);
    DialogTask d;
    InitDialogTask(d);
    d.message = c.message;
    d.sizeRequest = c.request;
    if (c.choice) SetDialogAnswer(d, 0);
    EXPECT_EQ(StartDialogTask(d), 1u);
    EXPECT_EQ(d.boxWindow.kind, c.kind);
    EXPECT_EQ(d.boxWindow.state, kWindowOpenRequested);
    EXPECT_EQ(d.boxWindow.drawSlot, 24);
    EXPECT_EQ(d.guideWindow.kind, kDialogGuideWindowKind);
    EXPECT_EQ(d.guideWindow.state, kWindowOpenRequested);
    EXPECT_EQ(d.textWidth, Part(92).x - Part(91).x);
  }
  // The second window off: only the box opens.
  DialogTask d;
  InitDialogTask(d);
  d.guideOpen = 0;
  d.guideShown = 0;
  StartDialogTask(d);
  EXPECT_EQ(d.guideWindow.state, kWindowHidden);
  EXPECT_EQ(d.guideWindow.shown, 0);
}

// A height equal to a limit stays in the smaller size. Lines 32 high with 4 between: two lines
// measure 68, the short limit A h + s + 1 with A = 1.96875; three lines measure 104, the medium
// limit B h + A s + 1 with B = 2.97265625. A limit 1 lower moves the text up a size.
TEST_F(DialogTest, AHeightEqualToALimitStaysInTheSmallerSize) {
  struct Case {
    const char* message;
    float a, b;
    float height;
    int32_t kind;
  };
  const Case cases[] = {
      {"A\nA", 1.96875f, 2.97265625f, 68, 1},
      {"A\nA", 1.9375f, 2.97265625f, 68, 4},
      {"A\nA\nA", 1.96875f, 2.97265625f, 104, 4},
      {"A\nA\nA", 1.96875f, 2.94140625f, 104, 7},
  };
  const WidgetTitleValues* before = &CurrentWidgetTitleValues();
  WidgetTitleValues values = *before;
  values.dialogTextHeight = 32.0f;
  values.dialogSpacingY = 4.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.message << " A " << c.a << " B " << c.b);
    values.dialogSizeLimitA = c.a;
    values.dialogSizeLimitB = c.b;
    SetWidgetTitleValues(&values);
    DialogTask d;
    InitDialogTask(d);
    d.message = c.message;
    StartDialogTask(d);
    EXPECT_EQ(d.textHeight, c.height);
    EXPECT_EQ(d.boxWindow.kind, c.kind);
  }
  SetWidgetTitleValues(before);
}

class DialogLayoutTest : public DialogTest {
 protected:
  DialogLayoutTest() { scene_spec_.omittedParts = {92}; }
};

TEST_F(DialogLayoutTest, WithoutPart92TheWrapWidthGoesNegative) {
  DialogTask d;
  InitDialogTask(d);
  d.message = "A";
  d.textMargin = 10.0f;
  StartDialogTask(d);
  EXPECT_EQ(d.textWidth, -(Part(91).x + 10.0f));
  EXPECT_EQ(d.boxWindow.kind, 1);
}

TEST_F(DialogTest, WithoutAChoiceAConfirmOnceOpenAnswersZero) {
  DialogTask d;
  InitDialogTask(d);
  ASSERT_TRUE(base::StartTask(d, "dialog"));
  d.message = "Saved.";
  Frame();
  PressFrame(kConfirm);  // while the box opens: ignored
  EXPECT_EQ(d.answered, 0);
  UntilOpen(d);
  EXPECT_TRUE(PendingCues().empty());
  PressFrame(kConfirm);
  EXPECT_EQ(d.answered, 1);
  EXPECT_EQ(PendingCues(), std::vector<std::string>{kDecide});
  EXPECT_EQ(GetDialogAnswer(d), -1);  // answered, still closing
  EXPECT_GT(UntilEnded(d), 1);
  EXPECT_EQ(GetDialogAnswer(d), 0);
  Frame();
  EXPECT_EQ(CountSceneObjects(), 0u);
}

TEST_F(DialogTest, AChoiceMovesWithTheCursorSoundAndTheSecondRowCancels) {
  DialogTask d;
  InitDialogTask(d);
  ASSERT_TRUE(base::StartTask(d, "dialog"));
  SetDialogAnswer(d, 0);
  Frame();
  UntilOpen(d);
  PressFrame(kDown);
  EXPECT_EQ(d.answer, 1);
  EXPECT_EQ(PendingCues(), std::vector<std::string>{kCursor});
  FlushSounds();
  PressFrame(kDown);  // row 1 is the last: no wrap, no sound
  EXPECT_EQ(d.answer, 1);
  EXPECT_TRUE(PendingCues().empty());
  PressFrame(kConfirm);
  EXPECT_EQ(PendingCues(), std::vector<std::string>{kCancelCue});
  UntilEnded(d);
  EXPECT_EQ(GetDialogAnswer(d), 1);

  // A move and a confirm in one frame: the move is taken.
  DialogTask e;
  InitDialogTask(e);
  ASSERT_TRUE(base::StartTask(e, "dialog"));
  SetDialogAnswer(e, 0);
  Frame();
  UntilOpen(e);
  PressFrame(kDown | kConfirm);
  EXPECT_EQ(e.answer, 1);
  EXPECT_EQ(e.answered, 0);
  base::EndTask(e);  // dismissed by its owner: no answer, ever
  UntilEnded(e);
  EXPECT_EQ(GetDialogAnswer(e), -1);
  Frame();
  EXPECT_EQ(CountSceneObjects(), 0u);
}

// Only confirm answers a dialog: cancel does nothing at a question (on either row, no sound) nor
// at a notice; the question is then answered with the cursor, and a confirm right after the
// cancel is taken as the answer it stands on.
TEST_F(DialogTest, CancelAnswersNoDialog) {
  DialogTask d;
  InitDialogTask(d);
  ASSERT_TRUE(base::StartTask(d, "dialog"));
  SetDialogAnswer(d, 0);
  Frame();
  UntilOpen(d);
  FlushSounds();
  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    PressFrame(kCancel);
    EXPECT_EQ(d.answered, 0);
    EXPECT_EQ(d.answer, row);
    EXPECT_TRUE(PendingCues().empty());
    EXPECT_TRUE(IsWindowOpen(d.boxWindow));
    if (row == 0) {
      PressFrame(kDown);
      FlushSounds();
    }
  }
  PressFrame(kConfirm);
  EXPECT_EQ(d.answered, 1);
  EXPECT_EQ(PendingCues(), std::vector<std::string>{kCancelCue}) << "the second row's own sound";
  UntilEnded(d);
  EXPECT_EQ(GetDialogAnswer(d), 1);

  DialogTask notice;
  InitDialogTask(notice);
  ASSERT_TRUE(base::StartTask(notice, "notice"));
  Frame();
  UntilOpen(notice);
  FlushSounds();
  PressFrame(kCancel);
  EXPECT_EQ(notice.answered, 0);
  EXPECT_TRUE(PendingCues().empty());
  PressFrame(kConfirm);
  EXPECT_EQ(notice.answered, 1);
  UntilEnded(notice);
  EXPECT_EQ(GetDialogAnswer(notice), 0);
  Frame();
  EXPECT_EQ(CountSceneObjects(), 0u);
}

TEST_F(DialogTest, SideModeZeroHearsOnlySideZeroAndGivesBothSidesBack) {
  DialogTask d;
  InitDialogTask(d);
  ASSERT_TRUE(base::StartTask(d, "dialog"));
  d.inputSideMode = 0;
  Frame();
  UntilOpen(d);
  PressFrame(kConfirm, 1);
  EXPECT_EQ(d.answered, 0);
  EXPECT_EQ(board::IsSideActive(0), 1);
  EXPECT_EQ(board::IsSideActive(1), 1);
  PressFrame(kConfirm, 0);
  EXPECT_EQ(d.answered, 1);
  base::EndTask(d);
  UntilEnded(d);
}

TEST_F(DialogTest, TheDrawPlacesTheTextsAndDrawsNoMissingText) {
  DialogTask d;
  InitDialogTask(d);
  ASSERT_TRUE(base::StartTask(d, "dialog"));
  d.message = "%s%n%s%d";  // a message is never a format
  d.guideShown = 0;        // the guide strip runs hidden, its text still shows
  Frame();
  UntilOpen(d);
  EXPECT_TRUE(IsSceneObjectHidden(d.guideWindow.mainNode));
  // No texts for the button and the guide: only the message.
  EXPECT_EQ(QueuedAt(26), 1u);
  EXPECT_EQ(QueuedAt(25), 0u);
  test::frontend::MessageTable texts;
  texts.Put(kDialogButtonText, "OK").Put(kDialogGuideText, "Guide").Install();
  Frame();
  EXPECT_EQ(QueuedAt(26), 2u);
  EXPECT_EQ(QueuedAt(25), 1u);
  // The cursor stands at the button row: part 98's column, the rows' y.
  EXPECT_FALSE(IsSceneObjectHidden(d.boxWindow.cursorNode));
  float c[3] = {0, 0, 0};
  ASSERT_TRUE(GetDialogTextCentre(d, c));
  EXPECT_EQ(c[0], (Part(91).x + Part(92).x) * 0.5f);
  EXPECT_EQ(c[1], (Part(91).y + Part(92).y) * 0.5f);
  base::EndTask(d);
  UntilEnded(d);
  EXPECT_FALSE(GetDialogTextCentre(d, c));
}

TEST_F(DialogTest, TheSaveNoticeEndsByItselfWhileAnInviteWaits) {
  SaveNoticeDialog& notice = GetSaveNoticeDialogObject();
  test::live::PlantAnnouncedInvite(0);
  ASSERT_TRUE(base::StartTask(notice, "notice"));
  Frame();
  EXPECT_EQ(notice.boxWindow.kind, 7);  // large, no choice
  EXPECT_EQ(notice.inputSideMode, 0);
  EXPECT_EQ(notice.textMargin, test::title_values::StandardWidgetValues().saveNoticeMargin);
  ASSERT_NE(notice.icon.handle, 0u);
  EXPECT_TRUE(IsSceneObjectHidden(notice.icon.handle));
  UntilOpen(notice);
  Frame();
  EXPECT_FALSE(IsSceneObjectHidden(notice.icon.handle));  // at the message's centre
  int updates = 0;
  while (base::IsTaskUpdating(notice) && updates < 300) {
    if (updates == 100) live::PopPendingInvite();  // the invite goes: back to 180
    if (updates == 101) {
      EXPECT_EQ(notice.countdown, kSaveNoticeCountdown);
      test::live::PlantAnnouncedInvite(0);
    }
    Frame();
    ++updates;
  }
  EXPECT_GT(updates, 101 + kSaveNoticeCountdown - 10);
  EXPECT_LT(updates, 300);
  UntilEnded(notice);
  EXPECT_EQ(GetDialogAnswer(notice), -1);
  EXPECT_EQ(notice.icon.handle, 0u);
  Frame();
  EXPECT_EQ(CountSceneObjects(), 0u);
  test::live::ClearInvites();
}

}  // namespace
}  // namespace title::frontend
