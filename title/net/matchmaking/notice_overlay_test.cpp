#include "title/net/matchmaking/notice_overlay.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/d3d/recording_device.h"
#include "testing/frontend/frontend_harness.h"
#include "title/board/board_constants.h"
#include "title/display/board/board_display.h"
#include "title/display/display.h"
#include "title/display/display_constants.h"
#include "title/frontend/scene/scene_object.h"
#include "title/live/storage/storage.h"
#include "title/net/net.h"
#include "testing/title_values/net_values.h"
#include "title/net/net_constants.h"
#include "title/render/render.h"
#include "testing/journal/call_journal.h"

namespace title::net {
namespace {

// The values the harness installs.
const NetTitleValues& Net() { return test::title_values::StandardNetValues(); }

class NoticeOverlayTest : public test::frontend::FrontEndHarness {
 protected:
  void SetUp() override {
    FrontEndHarness::SetUp();
    render::SetVideoModes(13, 16);  // 1280 x 720
    ConstructNoticeOverlay();
    StartNoticeOverlay();
    Frame();
    ASSERT_EQ(base::IsTaskUpdating(O()), 1);
  }
  void TearDown() override {
    KillNoticeOverlay();
    EXPECT_TRUE(FramesUntil([] { return base::IsTaskListed(O()) == 0; }, 8));
    live::GetStorageState().slots[0].SetOption(0, live::kDefaultStoredOptions[0]);
    FrontEndHarness::TearDown();
    DestroyNoticeOverlay();
  }
  static NoticeOverlay& O() { return *GetNoticeOverlay(); }
  // Queued for deletion, or already deleted.
  static bool Released(uint32_t handle) {
    const auto* list = frontend::SceneReleaseList();
    return (list != nullptr && std::count(list->begin(), list->end(), handle) == 1) ||
           frontend::GetSceneObjectTimer(handle) == nullptr;
  }
  std::vector<test::frontend::JournalQuad> Rects() const {
    std::vector<test::frontend::JournalQuad> rects;
    for (const auto& q : journal().quads)
      if (q.kind == test::frontend::JournalQuad::kRect) rects.push_back(q);
    return rects;
  }
};

TEST_F(NoticeOverlayTest, ASwitchIsBusyUntilTheNextUpdateAndTheSameKindRaisesNothing) {
  EXPECT_EQ(O().state, kNoticeSettled);
  EXPECT_EQ(O().kind, 0u);
  EXPECT_EQ(IsNoticeOverlayIdle(), 0);  // settled, but nothing shown

  ShowNoticeKind2();
  EXPECT_EQ(GetNoticeOverlayState(O()), 1);
  EXPECT_EQ(IsNoticeOverlayIdle(), 0);
  Frame();
  EXPECT_EQ(GetNoticeOverlayState(O()), 0);
  EXPECT_EQ(IsNoticeOverlayIdle(), 1);
  EXPECT_EQ(O().state, kNoticeSettled);

  ShowNoticeKind1();
  Frame();
  ShowNoticeKind1();  // the kind shown: no request, nothing busy
  EXPECT_EQ(O().requestPending, 0);
  EXPECT_EQ(GetNoticeOverlayState(O()), 0);
  EXPECT_EQ(IsNoticeOverlayIdle(), 1);

  ShowNoticeKind0();
  Frame();
  EXPECT_EQ(IsNoticeOverlayIdle(), 0);
  EXPECT_TRUE(test::journal::JournalOf({"ShowNotice"}).empty());  // the built overlay records nothing
}

TEST_F(NoticeOverlayTest, PicturesFollowTheKind) {
  ShowNoticeKind3();
  const uint32_t front = O().frontObject, back = O().backObject;
  ASSERT_NE(front, 0u);
  ASSERT_NE(back, 0u);
  EXPECT_NE(front, back);
  Frame();
  EXPECT_TRUE(Rects().empty());

  ShowNoticeKind2();  // both pictures go, a new back picture comes
  EXPECT_TRUE(Released(front));
  EXPECT_TRUE(Released(back));
  EXPECT_EQ(O().frontObject, 0u);
  ASSERT_NE(O().backObject, 0u);
  EXPECT_NE(O().backObject, back);
  const uint32_t back2 = O().backObject;

  ShowNoticeKind1();  // kind 1 has no pictures
  EXPECT_TRUE(Released(back2));
  EXPECT_EQ(O().backObject, 0u);
  EXPECT_EQ(O().frontObject, 0u);

  ShowNoticeKind3();
  const uint32_t front3 = O().frontObject, back3 = O().backObject;
  KillNoticeOverlay();  // the end releases them and resets the fields
  ASSERT_TRUE(FramesUntil([] { return base::IsTaskListed(O()) == 0; }, 8));
  EXPECT_TRUE(Released(front3));
  EXPECT_TRUE(Released(back3));
  EXPECT_EQ(O().kind, 0u);
  EXPECT_EQ(O().backObject, 0u);
  EXPECT_EQ(O().frontObject, 0u);
  EXPECT_EQ(O().state, kNoticeSettled);
  StartNoticeOverlay();  // for the tear-down
  Frame();
}

TEST_F(NoticeOverlayTest, TheRectangleByLayoutCoversOrCentres) {
  struct Case {
    int32_t layout;
    float x, y, width, height;
  };
  const float wide = 720.0f * Net().noticeAspect;
  const float small_h = 720.0f * Net().noticeLayout0Scale, small_w = wide * Net().noticeLayout0Scale;
  for (const Case c : {Case{2, 0.0f, 0.0f, 1280.0f, 720.0f}, Case{1, (1280.0f - wide) / 2, 0.0f, wide, 720.0f},
                       Case{0, (1280.0f - small_w) / 2, (720.0f - small_h) / 2, small_w, small_h}}) {
    SCOPED_TRACE(c.layout);
    live::GetStorageState().slots[0].SetOption(0, c.layout);
    ShowNoticeKind0();
    Frame();
    ShowNoticeKind1();
    Frame();  // drawn in the frame of the switch (the update settles it first)
    const auto rects = Rects();
    ASSERT_EQ(rects.size(), 1u) << journal().Table();
    EXPECT_FLOAT_EQ(rects[0].x, c.x);
    EXPECT_FLOAT_EQ(rects[0].y, c.y);
    EXPECT_FLOAT_EQ(rects[0].width, c.width);
    EXPECT_FLOAT_EQ(rects[0].height, c.height);
    EXPECT_EQ(rects[0].slot, 1);
    EXPECT_EQ(rects[0].rgba[3], Net().noticeColour[3]);
  }
  ShowNoticeKind2();  // the pictures draw themselves: no rectangle
  Frame();
  EXPECT_TRUE(Rects().empty());
}

// The rectangle hides the board picture while a match is set up: on displays of every shape and
// in every layout, the rectangle as drawn (in display pixels) covers the picture where the board
// viewport places it under the screen mode of that layout.
TEST_F(NoticeOverlayTest, TheRectangleAsDrawnCoversTheBoardPicture) {
  struct Display {
    int32_t mode;
    float width, height;
  };
  for (const Display m : {Display{13, 1280, 720}, Display{8, 1920, 1080}, Display{1, 640, 480}, Display{11, 1280, 1024}}) {
    render::SetVideoModes(m.mode, 16);
    display::InstallDisplayUpperCalls();
    display::CreateBoardDisplay();  // its target is the display mode of its making
    for (const int32_t layout : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << m.width << " x " << m.height << ", layout " << layout);
      live::GetStorageState().slots[0].SetOption(0, layout);
      live::ApplyScreenModeOption(layout);
      display::BoardDisplayObject* board = display::PublishedBoardDisplayObject();
      ASSERT_NE(board, nullptr);
      board->ComputeBoardViewport(board::kBoardPictureWidth, board::kBoardPictureHeight);
      const float left = board->ViewportField(display::kViewportOffsetX);
      const float top = board->ViewportField(display::kViewportOffsetY);
      const float right = left + board->ViewportField(display::kViewportOutputWidth);
      const float bottom = top + board->ViewportField(display::kViewportOutputHeight);

      ShowNoticeKind0();
      Frame();
      recorder().ClearRecords();
      ShowNoticeKind1();
      Frame();
      ASSERT_EQ(recorder().draws().size(), 1u);
      const platform::d3d::ElementSnapshot* pos = recorder().draws()[0].Find(0);
      ASSERT_NE(pos, nullptr);
      float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
      for (const auto& v : pos->values) {
        x0 = std::min(x0, v[0]);
        y0 = std::min(y0, v[1]);
        x1 = std::max(x1, v[0]);
        y1 = std::max(y1, v[1]);
      }
      EXPECT_LE(x0, std::max(left, 0.0f));
      EXPECT_LE(y0, std::max(top, 0.0f));
      EXPECT_GE(x1, std::min(right, m.width));
      EXPECT_GE(y1, std::min(bottom, m.height));
    }
    display::ReleaseBoardDisplay();
  }
}

// Before its row has built it, each entry point reports the call outside the overlay's lifetime
// (the journal records the reports) and does nothing; the idle query answers 0.
TEST(NoticeOverlayOutsideItsLifetime, ReportsEachCallAndAnswersZero) {
  ASSERT_EQ(GetNoticeOverlay(), nullptr);
  test::journal::ResetJournal();
  StartNoticeOverlay();
  ShowNoticeKind1();
  ShowNoticeKind2();
  KillNoticeOverlay();
  EXPECT_EQ(test::journal::Journal(),
            (std::vector<std::string>{"StartNoticeOverlay", "ShowNoticeKind1", "ShowNoticeKind2", "KillNoticeOverlay"}));
  EXPECT_EQ(IsNoticeOverlayIdle(), 0);
  test::journal::SetResult("IsNoticeOverlayIdle", 1);
  EXPECT_EQ(IsNoticeOverlayIdle(), 1);
  test::journal::ResetJournal();
}

}  // namespace
}  // namespace title::net
