// The page screens: turning with confirm (one page per turn), cancel, the extra pages' start on
// page 2 in online mode, their wait for resource group 6 and bank 5 (loading, loaded, failing,
// cancelled), and both draws as journal tables.
#include <gtest/gtest.h>

#include "title/files/resources/resource_bank.h"
#include "title/files/resources/resource_groups.h"
#include "title/files/resources/resource_tables.h"
#include "title/frontend/frontend_log.h"
#include "testing/frontend/item_screens_fixture.h"
#include "title/frontend/menus/screen_values.h"
#include "title/render/render.h"
#include "testing/title_values/game_values.h"

namespace title::frontend {
namespace {

namespace pad = test::frontend::pad;

test::frontend_widgets::FrontEndPart ScreenPart(uint32_t id) {
  for (const auto& p : test::frontend::kHarnessScreenParts)
    if (p.id == id) return p;
  return test::frontend_widgets::Part(id);
}

class PageScreensTest : public ItemScreensTest {
 protected:
  void TearDown() override {
    ItemScreensTest::TearDown();
    if (served_) {
      files::ShutdownResourceTables();
      render::DestroyTextureManager();
    }
    live::GetOnlineState().region_class = 0;
    live::SetStorageEventsEnabled(1);
  }
  void Press(uint16_t button) {
    Tap(0, button);
    Frame();
  }
  // What the main menu does for item 5: the storage events held back, group 6 and bank 5
  // requested, the screen started.
  void StartExtra(uint32_t pending_polls, bool fail) {
    check_heaps_ = false;  // the resource layer keeps its read buffers until the file layer stops
    served_ = true;
    ServeGroupSixAndBankFive(pending_polls, fail);
    live::SetStorageEventsEnabled(0);
    files::RequestResourceGroup(kExtraResourceGroup);
    files::StartBankLoad(kExtraResourceBank);
    ASSERT_TRUE(base::StartTask(extra_, kExtraPagesTaskName));
  }

  InfoPagesScreen info_;
  ExtraPagesScreen extra_;
  bool served_ = false;
};

// Confirm turns one page: a second confirm while the page window closes and reopens is ignored,
// as is a cancel; the last confirm closes the screen. Cancel on a shown page closes at once.
TEST_F(PageScreensTest, InfoPagesTurnOnePageAtATimeAndCancelCloses) {
  Open(info_, info_.pageWindow, kInfoPagesTaskName);
  EXPECT_EQ(info_.page, 0);
  EXPECT_EQ(info_.pageWindow.kind, test::title_values::StandardScreenValues().infoPageKinds[0]);
  EXPECT_EQ(info_.line2TextId, kPageNextGuideText);
  Press(pad::kA);
  EXPECT_EQ(info_.page, 1);
  Press(pad::kA);  // during the turn
  Press(pad::kB);
  EXPECT_EQ(info_.page, 1);
  EXPECT_EQ(info_.closing, 0);
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(info_.pageWindow); }));
  EXPECT_EQ(info_.pageWindow.kind, test::title_values::StandardScreenValues().infoPageKinds[1]);
  Frame();
  EXPECT_EQ(info_.line2TextId, kPageLastGuideText);
  Press(pad::kA);
  EXPECT_EQ(info_.closing, 1);
  EXPECT_EQ(info_.decided, 0);
  ASSERT_TRUE(UntilEnded(info_));

  Open(info_, info_.pageWindow, kInfoPagesTaskName);
  EXPECT_EQ(info_.page, 0);
  Press(pad::kB);
  EXPECT_EQ(info_.closing, 1);
  EXPECT_EQ(info_.page, 0);
  ASSERT_TRUE(UntilEnded(info_));
}

// With the online-mode word set the extra pages start on page 2 with the page window unshown
// (still open for input); one confirm closes them and the end releases the resources.
TEST_F(PageScreensTest, ExtraPagesStartOnPageTwoInOnlineMode) {
  live::GetOnlineState().region_class = 1;
  StartExtra(0, false);
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(extra_.pageWindow); }));
  EXPECT_EQ(extra_.page, 2);
  EXPECT_EQ(extra_.pageWindow.shown, 0);
  EXPECT_EQ(extra_.pageWindow.kind, test::title_values::StandardScreenValues().extraPageKinds[2]);
  EXPECT_EQ(extra_.secondWindow.kind, kExtraSecondWindowKind);
  EXPECT_TRUE(live::GetStorageState().events_enabled);
  Frame();
  EXPECT_EQ(extra_.line2TextId, kPageLastGuideText);
  Press(pad::kA);
  EXPECT_EQ(extra_.closing, 1);
  ASSERT_TRUE(UntilEnded(extra_));
  EXPECT_EQ(files::GetResourceGroups()[static_cast<size_t>(files::FindGroupIndex(6))].refCount, 0u);
}

// The start waits while the group or the bank still loads; loaded, it opens page 0; a failed load
// closes the screen with a log line; cancel during the wait closes it. The storage events come
// back in every case.
TEST_F(PageScreensTest, ExtraPagesWaitForTheirResources) {
  struct Case {
    bool fail;
    bool cancel;
  };
  for (const Case& c : {Case{false, false}, Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(testing::Message() << "fail " << c.fail << " cancel " << c.cancel);
    rex::log::ScopedCapture log;
    StartExtra(4, c.fail);
    for (int i = 0; i < 3 && !c.fail; ++i) {
      Frame();
      EXPECT_EQ(extra_.pageWindow.state, kWindowHidden);
      EXPECT_FALSE(live::GetStorageState().events_enabled);
    }
    if (c.cancel) Tap(0, pad::kB);
    const bool shows = !c.fail && !c.cancel;
    bool opened = false;
    ASSERT_TRUE(FramesUntil(
        [&] {
          opened = opened || !IsWindowHidden(extra_.pageWindow);
          return shows ? IsWindowOpen(extra_.pageWindow) : !base::IsTaskListed(extra_);
        },
        60));
    EXPECT_EQ(opened, shows);
    EXPECT_TRUE(live::GetStorageState().events_enabled);
    EXPECT_EQ(log.sink().Count(kFrontendLog.name, rex::log::Level::kError), c.fail ? 1u : 0u);
    if (!c.fail && !c.cancel) {
      EXPECT_EQ(extra_.page, 0);
      EXPECT_EQ(extra_.pageWindow.shown, 1);
      Press(pad::kB);
      ASSERT_TRUE(UntilEnded(extra_));
    }
    files::ShutdownResourceTables();
    render::DestroyTextureManager();
  }
  served_ = false;
}

// The extra pages draw only on page 2 while the page window is open: texts 605 and 606 joined,
// fully opaque at slot 27, centred in the second window's box from part 91 to 92.
TEST_F(PageScreensTest, ExtraPagesDrawTheirMessageOnlyOnPageTwo) {
  StartExtra(0, false);
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(extra_.pageWindow); }));
  Frame();
  EXPECT_TRUE(SlotTexts(kExtraMessageSlot).empty()) << journal().Table();  // page 0
  extra_.page = 2;
  Frame();
  ASSERT_EQ(SlotTexts(kExtraMessageSlot), (std::vector<std::string>{T(605), T(606)})) << journal().Table();
  const auto message = journal().InSlot(kExtraMessageSlot);
  const auto& first = *message[0];
  EXPECT_EQ(first.slot, kExtraMessageSlot);
  EXPECT_EQ(first.rgba[3], 255);
  const auto top = test::frontend_widgets::Part(91);
  const auto bottom = test::frontend_widgets::Part(92);
  const float line = message[1]->y - first.y;
  EXPECT_GT(line, 0.0f);
  // Two lines centred on the box: their middle on the box's middle.
  EXPECT_NEAR(first.y + line, (top.y + bottom.y) * 0.5f, 0.5f + CurrentScreenLayout().itemBodyLineGap);
  EXPECT_FLOAT_EQ(first.x, top.x);
  Press(pad::kB);
  Frame();
  EXPECT_TRUE(SlotTexts(kExtraMessageSlot).empty()) << journal().Table();
  ASSERT_TRUE(UntilEnded(extra_));
}

// The info pages' draw: the title, three headings at parts 301 to 303, the page's boxes (page 0:
// the second top-aligned, the others centred on their wrapped height); page 2 or more draws
// page 1; nothing while the window opens.
TEST_F(PageScreensTest, InfoPagesDrawAsAJournalTable) {
  // Box 2's text wraps at the box's width into several lines.
  const std::string long_text = "wwwww wwwww wwwww wwwww wwwww wwwww wwwww wwwww wwwww wwwww wwwww wwwww";
  SetMessageText(591, long_text.c_str());
  ASSERT_TRUE(base::StartTask(info_, kInfoPagesTaskName));
  for (int i = 0; i < 8 && !IsWindowOpen(info_.pageWindow); ++i) {
    Frame();
    if (!IsWindowOpen(info_.pageWindow)) {
      EXPECT_TRUE(SlotTexts().empty()) << journal().Table();
    }
  }
  Frame();
  const std::vector<std::string> page0 = {T(424), T(586), T(588), T(592), T(587), T(589), long_text, T(593)};
  EXPECT_EQ(SlotTexts(), page0) << journal().Table();
  for (uint32_t part : {301u, 302u, 303u}) {
    const int32_t id = kInfoHeadings[0][part - 301].textId;
    EXPECT_FLOAT_EQ(Line(id)->x, ScreenPart(part).x);
    EXPECT_FLOAT_EQ(Line(id)->y, ScreenPart(part).y);
  }
  // Box 1 (parts 308 and 309) starts at its top; the others are centred on their measured height,
  // box 2 on the height of its wrapped lines.
  const auto box_height = [](const std::string& text, float width) {
    ItemScreenText t;
    ApplyTextFont(t.element, kItemBodyFont);
    SetTextLayoutMode(t.element, kItemBodyLayoutMode);
    SetTextHeight(t.element, CurrentScreenLayout().infoBoxTextHeight);
    t.element.spacingY = CurrentScreenLayout().infoBoxLineGap;
    TextExtent extent;
    MeasureTextString(extent, t.style, text.c_str(), static_cast<int32_t>(text.size()), width);
    return extent.height;
  };
  const float width = ScreenPart(307).x - ScreenPart(306).x;
  EXPECT_FLOAT_EQ(Line(589)->y, ScreenPart(308).y);
  EXPECT_FLOAT_EQ(Line(587)->y, (ScreenPart(306).y + ScreenPart(307).y) * 0.5f - box_height(T(587), width) * 0.5f);
  const float wrapped = box_height(long_text, width);
  EXPECT_GE(wrapped, 2.0f * CurrentScreenLayout().infoBoxTextHeight);
  const auto* box2 = journal().Find(long_text);
  ASSERT_NE(box2, nullptr);
  EXPECT_FLOAT_EQ(box2->y, (ScreenPart(310).y + ScreenPart(311).y) * 0.5f - wrapped * 0.5f);
  EXPECT_FLOAT_EQ(box2->x, ScreenPart(310).x);

  for (int32_t page : {1, 2, 7}) {
    SCOPED_TRACE(page);
    info_.page = page;
    Frame();
    EXPECT_EQ(SlotTexts(),
              (std::vector<std::string>{T(424), T(594), T(596), T(598), T(595), T(597), T(599)}))
        << journal().Table();
    EXPECT_FLOAT_EQ(Line(594)->y, ScreenPart(301).y);
  }
  info_.page = 0;
  Press(pad::kB);
  ASSERT_TRUE(UntilEnded(info_));
}

}  // namespace
}  // namespace title::frontend
